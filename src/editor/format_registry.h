// SPDX-License-Identifier: GPL-3.0-or-later
// One handler per audio format and the one registry that picks it. A
// handler describes its format (name, extensions, what its files can hold)
// and opens its files: the TaggedFile it makes does the rest. Code outside
// the handlers never switches on the format. Adding a format is one new
// handler module and one line in the registry.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editor/editor_rules.h"
#include "editor/file_facts.h"
#include "editor/format_bridge.h"
#include "editor/tagged_file.h"

namespace sondrel {

// A file list row's badge: up to two letters on a colour (0xRRGGBB).
struct FileBadge {
    std::string_view letters;
    std::uint32_t rgb = 0;
};

class FormatHandler {
public:
    virtual ~FormatHandler() = default;

    virtual TagFormat Id() const = 0;
    // "MP3", "Ogg", ... as listings show it.
    virtual std::string_view Name() const = 0;
    // Upper case, dot included: ".MP3".
    virtual std::span<const std::string_view> Extensions() const = 0;
    // The main window's "Show files" switch: its object name and settings
    // key ("flMP3"), and its menu caption ("&MP3").
    virtual std::string_view SwitchKey() const = 0;
    virtual std::string_view MenuCaption() const = 0;
    // How the file list marks the format's rows.
    virtual FileBadge Badge() const = 0;
    // Whether its stream facts carry a bit rate worth showing.
    virtual bool ShowsBitrate() const { return true; }
    // Whether its files carry an ID3v1 tag beside the main one, so the
    // editor hints at values too long for it and "version 1" reads show it.
    virtual bool HasId3v1() const { return false; }

    // Whether its files hold pictures the picture commands can edit.
    virtual bool HoldsPictures() const { return false; }

    // The file read from `file` (a FileSnapshot, or bytes in memory named
    // after their file) by this format's components, which it owns.
    virtual std::unique_ptr<TaggedFile> Open(const ByteSource& file,
                                             const FileContext& context) const = 0;

    // The track text the format stores for a typed `value`, given the
    // file's `current` one; nullopt (with the reason) for a value it cannot hold.
    virtual std::optional<std::string> TrackToStore(const std::string& value, const std::string&,
                                                    std::string&) const {
        return value;
    }

    // Tag removal: whether `kind` removes a tag this format can hold
    // (TaggedFile::Remove is asked only for such a kind).
    virtual bool Removes(RemoveKind) const { return false; }
};

// Every format, in the order the extensions are tried.
std::span<const FormatHandler* const> AllFormats();
// Nullptr for TagFormat::None or an extension no format claims.
const FormatHandler* HandlerOf(TagFormat format);
const FormatHandler* HandlerOfPath(std::string_view path);

// Cuts the APE tag (header, items, footer) out of the end of `path` and
// keeps what follows it (Lyrics3, ID3v1). A file without one is left alone.
SaveOutcome CutApeTag(const std::string& path, const IoFaults& io);

// The handlers, one per module.
const FormatHandler& Mp3Format();
const FormatHandler& OggFormat();
const FormatHandler& WmaFormat();
const FormatHandler& MonkeysAudioFormat();
const FormatHandler& MusepackFormat();
const FormatHandler& Mp4Format();
const FormatHandler& FlacFormat();

}  // namespace sondrel
