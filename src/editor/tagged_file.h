// SPDX-License-Identifier: GPL-3.0-or-later
// One opened audio file: made by its format's handler from the bytes the
// caller read (a FileSnapshot, or bytes in memory), it owns the tag
// components that read it and answers for that file alone: its fields, its
// save and tag removal, its stream facts, tag kinds, unshown items, pictures
// and timed lyrics. Nothing is shared between two files, so no one has to
// ask which file a component holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "editor/file_facts.h"
#include "editor/format_bridge.h"
#include "tags/byte_source.h"

namespace sondrel {

class FormatHandler;

// What a file's components are set up with when it is opened; the bridge
// passes later changes on.
struct FileContext {
    EditorOptions options;
    IoFaults io;
};

class TaggedFile {
public:
    virtual ~TaggedFile() = default;
    TaggedFile(const TaggedFile&) = delete;
    TaggedFile& operator=(const TaggedFile&) = delete;

    const FormatHandler& Format() const { return format_; }
    // The name of the source it was read from: the path its saves write.
    const std::string& Path() const { return path_; }
    const EditorOptions& Options() const { return context_.options; }
    const IoFaults& IoFaultsInUse() const { return context_.io; }
    // The save choice decides the next save; the Lyrics3 switch and the code
    // page go to the components for their next write.
    void SetOptions(const EditorOptions& options);
    void SetIoFaults(const IoFaults& faults);

    // The values as read, as the hub takes them (an MP3's two tags merged by
    // the read choice in force when it was opened).
    virtual TagFields Fields() const = 0;
    // Writes `hub` into the file (an MP3 by the save choice).
    virtual SaveOutcome Save(const TagFields& hub) = 0;
    // Synchronised lyrics the next Save writes beside the plain lyrics;
    // false where the format keeps none.
    virtual bool SetSyncedLyrics(const id3v2::SyncedLyrics&) { return false; }
    // Removes a tag of `kind`, which the format's Removes accepted; a file
    // without one is left alone.
    virtual SaveOutcome Remove(RemoveKind kind);

    // Validity of the read, and the error text a report shows.
    virtual bool Valid() const = 0;
    virtual std::string Error() const = 0;
    // Why a file read as valid is damaged elsewhere: its tags are shown
    // read-only and its saves refused; empty for a whole file.
    virtual std::string Damage() const { return {}; }
    // Whether the file already held a tag of its own (with the save choice
    // for MP3): tag runs in "leave" mode pass such files by.
    virtual bool HasOwnTag() const = 0;

    virtual StreamFacts Stream() const = 0;
    // The tags at both ends as scanned when it was opened, corrected by what
    // the components could read.
    TagKinds Kinds() const { return CorrectKinds(scanned_); }
    virtual std::vector<PictureFacts> Pictures() const { return {}; }
    // Items no field shows, as the components listed them during the read.
    virtual std::vector<std::string> OtherItems() const { return {}; }
    // The information window's facts: the stream's and the format's own.
    InfoFacts Info() const;

    // Picture editing; each returns an error text, empty on success.
    // Whether the pictures can be edited: the error the read left, if any.
    virtual std::string PicturesError() const;
    virtual int PictureCount() const { return 0; }
    // `type` is the ID3v2 picture type (3: front cover).
    virtual std::string AddPicture(int position, const std::string& file,
                                   const std::string& description, int type, std::string& warning);
    virtual std::string DeletePicture(int position);
    virtual std::string ExtractPicture(int position, const std::string& to);
    // A picture's description, in memory until the next save; false where
    // the format keeps no descriptions.
    virtual bool SetPictureDescription(int, const std::string&) { return false; }

protected:
    // `file` is only read during the construction of the derived file.
    TaggedFile(const FormatHandler& format, const ByteSource& file, FileContext context);

    // Every component the file owns, for the options and fault hooks.
    virtual std::vector<TagComponent*> Components() = 0;
    // Passes the Lyrics3 switch and the code page to the components.
    virtual void ApplyOptions() {}
    // Sets the components up from the context; derived constructors call it
    // before they read.
    void Prepare();
    virtual TagKinds CorrectKinds(TagKinds scanned) const { return scanned; }
    // The facts beyond those every format fills (FillStreamInfo).
    virtual void FillInfo(const StreamFacts& facts, InfoFacts& info) const = 0;

    // The facts every format shows: size, format, length, bit rate (unless
    // the format gives none), sample rate and channels.
    static void FillStreamInfo(const StreamFacts& facts, std::int64_t fileSize, bool withBitrate,
                               InfoFacts& info);
    static std::string PlusMinus(bool on) { return on ? "+" : "-"; }
    // Cuts the APE tag (header, items, footer) out of the end of the file and
    // keeps what follows it (Lyrics3, ID3v1). A file without one is left alone.
    SaveOutcome RemoveApeTag() const;
    // A save's outcome from the component's error text; some formats
    // report it behind "Error ".
    static SaveOutcome ComponentOutcome(bool written, const std::string& error, bool prefixError);
    // A picture operation's error text: the component's, else `fallback`
    // when it failed without one.
    static std::string PictureOutcome(bool ok, const std::string& error, std::string_view fallback);

private:
    const FormatHandler& format_;
    std::string path_;
    FileContext context_;
    TagKinds scanned_;
};

// The source of a file that could not be opened: no bytes, its size unknown,
// the opening's error as the reason. Its format's components read it as they
// read any failed file.
class UnreadableSource : public ByteSource {
public:
    UnreadableSource(std::string name, std::string error)
        : name_(std::move(name)), error_(std::move(error)) {}
    const std::string& Name() const override { return name_; }
    std::int64_t Size() const override { return -1; }
    bool ReadInto(std::int64_t, std::uint8_t*, std::size_t) const override { return false; }
    const std::string& LastError() const override { return error_; }

private:
    std::string name_;
    std::string error_;
};

}  // namespace sondrel
