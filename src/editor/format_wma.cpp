// SPDX-License-Identifier: GPL-3.0-or-later
// WMA: the ASF header's descriptions and pictures.
#include "editor/format_registry.h"

namespace sondrel {

namespace {

constexpr std::string_view kExtensions[] = {".WMA"};

class WmaFile final : public TaggedFile {
public:
    WmaFile(const FormatHandler& format, const ByteSource& file, FileContext context)
        : TaggedFile(format, file, std::move(context)) {
        Prepare();
        wma_.LoadFrom(file);
    }

    TagFields Fields() const override { return HubValuesOf(wma_); }
    SaveOutcome Save(const TagFields& hub) override {
        CopyHubTo(hub, wma_);
        const bool ok = wma_.WriteTag();
        return ComponentOutcome(ok, wma_.Error(), true);
    }
    bool SetSyncedLyrics(const id3v2::SyncedLyrics& lyrics) override {
        wma_.setSyncedLyrics(id3v2::LrcText(lyrics));
        return true;
    }
    // Empties every field through an ordinary save: the removal is as safe
    // as a save, and pictures and unshown items stay.
    SaveOutcome Remove(RemoveKind) override { return Save(TagFields{}); }
    bool Valid() const override { return wma_.Valid(); }
    std::string Error() const override { return wma_.Error(); }
    std::string Damage() const override { return wma_.Damage(); }
    bool HasOwnTag() const override { return wma_.Valid(); }

    StreamFacts Stream() const override {
        StreamFacts s;
        const WmaTag& w = wma_;
        s.valid = w.Valid();
        if (!s.valid)
            return s;
        s.format = "WMA";
        s.length = w.Duration();
        s.seconds = w.DurationInSeconds();
        s.bitrate = w.Bitrate();
        s.sampleRate = w.Frequency();
        s.channels = w.ChannelMode();
        return s;
    }
    std::vector<PictureFacts> Pictures() const override {
        std::vector<PictureFacts> out;
        for (const auto& p : wma_.Pictures())
            out.push_back({p.MimeType, p.PictureType, p.Description, p.DataSize()});
        return out;
    }
    std::vector<std::string> OtherItems() const override { return wma_.OtherItems(); }

    std::string PicturesError() const override {
        return wma_.Valid() ? std::string() : "Error " + wma_.Error();
    }
    int PictureCount() const override { return wma_.ImagesCount(); }
    std::string AddPicture(int position, const std::string& file, const std::string& description,
                           int type, std::string&) override {
        const bool ok = wma_.AddImage(position, file, description, type);
        return PictureOutcome(ok, wma_.Error(), "Error adding picture");
    }
    std::string DeletePicture(int position) override {
        const bool ok = wma_.DeleteImage(position) == 0;
        return PictureOutcome(ok, wma_.Error(), "Error deleting picture");
    }
    std::string ExtractPicture(int position, const std::string& to) override {
        const bool ok = wma_.SaveImageToFile(position, to) == 0;
        return ok ? std::string() : PictureOutcome(ok, wma_.Error(), "Error saving picture");
    }

protected:
    std::vector<TagComponent*> Components() override { return {&wma_}; }
    void FillInfo(const StreamFacts& facts, InfoFacts& info) const override {
        if (!facts.valid)
            return;
        FillStreamInfo(facts, wma_.FileLength(), true, info);
        info.pictures = std::to_string(wma_.ImagesCount());
        info.lyrics = PlusMinus(!wma_.Lyrics.empty());
    }

private:
    WmaTag wma_;
};

class WmaHandler final : public FormatHandler {
public:
    TagFormat Id() const override { return TagFormat::WMA; }
    std::string_view Name() const override { return "WMA"; }
    std::span<const std::string_view> Extensions() const override { return kExtensions; }
    std::string_view SwitchKey() const override { return "flWMA"; }
    std::string_view MenuCaption() const override { return "Windows Media Audio (&WMA)"; }
    FileBadge Badge() const override { return {"W", 0xd07a1d}; }
    bool HoldsPictures() const override { return true; }
    bool Removes(RemoveKind kind) const override { return kind == RemoveKind::Wma; }
    std::unique_ptr<TaggedFile> Open(const ByteSource& file,
                                     const FileContext& context) const override {
        return std::make_unique<WmaFile>(*this, file, context);
    }
};

}  // namespace

const FormatHandler& WmaFormat() {
    static const WmaHandler handler;
    return handler;
}

}  // namespace sondrel
