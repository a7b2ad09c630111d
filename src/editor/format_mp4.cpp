// SPDX-License-Identifier: GPL-3.0-or-later
// MP4/M4A/AAC: the iTunes-style item list, through the MP4 component.
#include "editor/format_registry.h"

#include <cmath>

#include "util/text.h"

namespace sondrel {

namespace {

constexpr std::string_view kExtensions[] = {".MP4", ".M4A", ".M4B", ".M4R", ".AAC"};

class Mp4File final : public TaggedFile {
public:
    // The MP4 module opens the file itself: its one read is by the name.
    Mp4File(const FormatHandler& format, const ByteSource& file, FileContext context)
        : TaggedFile(format, file, std::move(context)) {
        Prepare();
        mp4_.setFileName(file.Name());
    }

    TagFields Fields() const override { return HubValuesOf(mp4_); }
    SaveOutcome Save(const TagFields& hub) override {
        // A value the file cannot hold fails the save: writing the others
        // and reporting success would lose the user's edit without a word.
        if (const std::string refused = CopyHubTo(hub, mp4_); !refused.empty())
            return ComponentOutcome(false, refused, true);
        const bool ok = mp4_.WriteTag();
        return ComponentOutcome(ok, mp4_.Error(), true);
    }
    bool SetSyncedLyrics(const id3v2::SyncedLyrics& lyrics) override {
        if (!mp4_.Valid())
            return false;
        mp4_.setSyncedLyrics(id3v2::LrcText(lyrics));
        return true;
    }
    // Empties every field through an ordinary save: the removal is as safe
    // as a save, and pictures and unshown items stay.
    SaveOutcome Remove(RemoveKind) override { return Save(TagFields{}); }
    bool Valid() const override { return mp4_.Valid(); }
    std::string Error() const override { return mp4_.Error(); }
    std::string Damage() const override { return mp4_.Damage(); }
    bool HasOwnTag() const override { return mp4_.Valid(); }

    StreamFacts Stream() const override {
        StreamFacts s;
        Mp4Tag& m = mp4_;
        s.valid = m.Valid();
        if (!s.valid)
            return s;
        // The container and codec; the encoder text ("Lavf...") is its own fact.
        s.format = "MP4 " + m.Codec();
        s.encoder = m.Encoder();
        s.seconds = m.DurationInSeconds();
        s.length = SecondsToTime(static_cast<std::int64_t>(std::trunc(s.seconds)));
        s.bitrate = m.Bitrate();
        s.sampleRate = m.Frequency();
        s.channels = m.ChannelMode();
        return s;
    }
    std::vector<PictureFacts> Pictures() const override {
        std::vector<PictureFacts> out;
        Mp4Tag& m = mp4_;
        if (!m.Valid())
            return out;
        const std::int32_t count = m.ImagesCount();
        for (std::int32_t i = 0; i < count; ++i)
            out.push_back({m.GetMIME(i), 3, "", m.PictureSize(i)});
        return out;
    }
    std::vector<std::string> OtherItems() const override { return mp4_.OtherItems(); }

    std::string PicturesError() const override {
        return mp4_.Valid() ? std::string() : "Error " + mp4_.Error();
    }
    int PictureCount() const override { return mp4_.ImagesCount(); }
    std::string AddPicture(int position, const std::string& file, const std::string& description,
                           int type, std::string& warning) override {
        if (!description.empty())
            warning = "MP4 pictures carry no description; ignored";
        if (type != 3)
            warning += std::string(warning.empty() ? "" : "; ") +
                       "MP4 pictures carry no picture type; ignored";
        const bool ok = mp4_.AddImage(position, file);
        return PictureOutcome(ok, mp4_.Error(), "Error adding picture");
    }
    std::string DeletePicture(int position) override {
        const bool ok = mp4_.DeleteImage(position);
        return PictureOutcome(ok, mp4_.Error(), "Error deleting picture");
    }
    std::string ExtractPicture(int position, const std::string& to) override {
        const bool ok = mp4_.SaveImageToFile(position, to);
        return ok ? std::string() : PictureOutcome(ok, mp4_.Error(), "Error saving picture");
    }

protected:
    std::vector<TagComponent*> Components() override { return {&mp4_}; }
    void FillInfo(const StreamFacts& facts, InfoFacts& info) const override {
        if (!facts.valid)
            return;
        Mp4Tag& m = mp4_;
        FillStreamInfo(facts, m.FileLength(), true, info);
        info.pictures = std::to_string(m.ImagesCount());
        info.lyrics = PlusMinus(!m.Lyrics().empty());
    }

private:
    // Its getters ask the module, which keeps its place in the file.
    mutable Mp4Tag mp4_;
};

class Mp4Handler final : public FormatHandler {
public:
    TagFormat Id() const override { return TagFormat::MP4; }
    std::string_view Name() const override { return "MP4"; }
    std::span<const std::string_view> Extensions() const override { return kExtensions; }
    std::string_view SwitchKey() const override { return "flMP4"; }
    std::string_view MenuCaption() const override { return "MP4/M&4a/AAC"; }
    FileBadge Badge() const override { return {"4", 0xc0393b}; }
    bool HoldsPictures() const override { return true; }
    bool Removes(RemoveKind kind) const override { return kind == RemoveKind::Mp4; }
    std::unique_ptr<TaggedFile> Open(const ByteSource& file,
                                     const FileContext& context) const override {
        return std::make_unique<Mp4File>(*this, file, context);
    }
    // MP4 keeps a track as two 16-bit numbers (number and total). A value it
    // cannot hold is refused with the reason; a number given alone keeps the
    // total the file had.
    std::optional<std::string> TrackToStore(const std::string& value, const std::string& current,
                                            std::string& error) const override {
        constexpr unsigned long kMax = 65535;
        auto number = [](std::string_view t) -> std::optional<unsigned long> {
            if (t.empty() || t.size() > 5 || t.find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            const unsigned long n = std::stoul(std::string(t));
            return n <= kMax ? std::optional<unsigned long>(n) : std::nullopt;
        };
        if (value.empty())
            return value;
        const auto slash = value.find('/');
        const std::string_view text = value;
        if (!number(text.substr(0, slash)) ||
            (slash != std::string::npos && !number(text.substr(slash + 1)))) {
            error = "the track \"" + value +
                    "\" cannot be stored in an MP4 file: it takes a number from 0 to 65535, "
                    "optionally with a total (\"3/12\"); the file was not changed";
            return std::nullopt;
        }
        const auto oldSlash = current.find('/');
        if (slash == std::string::npos && oldSlash != std::string::npos)
            return value + current.substr(oldSlash);
        return value;
    }
};

}  // namespace

const FormatHandler& Mp4Format() {
    static const Mp4Handler handler;
    return handler;
}

}  // namespace sondrel
