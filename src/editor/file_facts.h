// SPDX-License-Identifier: GPL-3.0-or-later
// What the tag editor's side windows show about a file besides the fields:
// stream facts (the information window), the tag kinds present, the
// pictures, and the frames, comments or items that no field shows. Each
// opened file (TaggedFile) gives them from its own read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/format_bridge.h"
#include "tags/file_snapshot.h"

namespace sondrel {

struct StreamFacts {
    bool valid = false;  // the format's component read the stream
    std::string format;  // "1 Layer III", "Ogg Vorbis", "APE 3.99", ...
    std::string length;  // hh:mm:ss
    double seconds = 0;
    std::int64_t bitrate = 0;  // kbit/s, 0 when the format gives none
    bool vbr = false;
    std::int64_t sampleRate = 0;
    std::string channels;
    std::int64_t frames = 0;  // MP3 and Musepack only
    std::string encoder;      // MP3; FLAC gives its vendor string
    std::string md5;          // FLAC: the MD5 of the decoded audio, hex
};

struct TagKinds {
    bool id3v1 = false;
    std::optional<std::string> id3v2;  // "2.3" etc.
    bool ape = false;
    bool lyrics3 = false;
};

struct PictureFacts {
    std::string mime;
    int type = 3;
    std::string description;
    std::int64_t size = 0;
};

// The information window's facts by name; those that do not apply to a
// format stay empty. InfoRowsOf places them in the window's rows.
struct InfoFacts {
    std::string fileSize;  // "1 234 567"
    std::string format;
    std::string length;
    std::string bitrate;  // "128 kbps", " (VBR)" behind it for MP3
    std::string sampleRate;
    std::string channels;
    std::string id3v1;     // "id3v1.1" or "-" (MP3), "+" or "-" (APE-tagged formats)
    std::string id3v2;     // "id3v2.3" or "-" (MP3), "+" or "-" (APE-tagged formats)
    std::string pictures;  // how many
    std::string lyrics;    // "+" or "-"
    std::string audioStart;
    std::string frames;
    std::string crc;  // the MP3 protection bit, "+" or "-"
    std::string copyright;
    std::string original;
    std::string emphasis;
    std::string encoder;
    std::string md5;
};

// The facts of the file `bridge` read last (nothing before a read or for an
// extension no format claims). An MP3's stream was analysed from the same
// bytes as its tags.
StreamFacts StreamFactsOf(const TagBridge& bridge);
TagKinds TagKindsOf(const TagBridge& bridge);
std::vector<PictureFacts> PicturesOf(const TagBridge& bridge);
// Names such as "TXXX:REPLAYGAIN_TRACK_GAIN", "PRIV", "COMM:iTunNORM",
// "DISCNUMBER" or "Album Artist", in file order, as the read listed them.
std::vector<std::string> OtherItemsOf(const TagBridge& bridge);

// Why a file whose stream facts are not valid was not recognised, in words
// (the caller names the file).
std::string NotRecognisedMessage(TagFormat format);

// The kinds an end-of-file scan finds (APE, Lyrics3, ID3v1) and the ID3v2
// header at the start.
TagKinds ScanTagKinds(const ByteSource& file);

}  // namespace sondrel
