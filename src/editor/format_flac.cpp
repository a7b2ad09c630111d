// SPDX-License-Identifier: GPL-3.0-or-later
// FLAC: the Vorbis comments and pictures of the metadata blocks.
#include "editor/format_registry.h"

namespace sondrel {

namespace {

constexpr std::string_view kExtensions[] = {".FLAC"};

class FlacFile final : public TaggedFile {
public:
    FlacFile(const FormatHandler& format, const ByteSource& file, FileContext context)
        : TaggedFile(format, file, std::move(context)) {
        Prepare();
        flac_.LoadFrom(file);
    }

    TagFields Fields() const override { return HubValuesOf(flac_); }
    SaveOutcome Save(const TagFields& hub) override {
        CopyHubTo(hub, flac_);
        const bool ok = flac_.WriteTag();
        return ComponentOutcome(ok, flac_.Error(), false);
    }
    bool SetSyncedLyrics(const id3v2::SyncedLyrics& lyrics) override {
        flac_.setSyncedLyrics(id3v2::LrcText(lyrics));
        return true;
    }
    SaveOutcome Remove(RemoveKind) override {
        if (flac_.Valid() && flac_.RemoveTag())
            return {};
        return {false, flac_.Error().empty() ? "Error" : flac_.Error()};
    }
    bool Valid() const override { return flac_.Valid(); }
    std::string Error() const override { return flac_.Error(); }
    std::string Damage() const override { return flac_.Damage(); }
    bool HasOwnTag() const override { return flac_.Valid(); }

    StreamFacts Stream() const override {
        StreamFacts s;
        const FlacTag& f = flac_;
        s.valid = f.Valid();
        if (!s.valid)
            return s;
        s.format = "FLAC " + std::to_string(f.Stream().bitsPerSample) + " bit";
        s.length = f.Duration();
        s.seconds = f.DurationSeconds();
        s.bitrate = f.Bitrate();
        s.vbr = true;
        s.sampleRate = f.Stream().sampleRate;
        s.channels = f.ChannelMode();
        s.encoder = f.Vendor();
        s.md5 = f.Md5Hex();
        return s;
    }
    std::vector<PictureFacts> Pictures() const override {
        std::vector<PictureFacts> out;
        for (const auto& p : flac_.Pictures())
            out.push_back({p.MimeType, p.PictureType, p.Description, p.DataSize()});
        return out;
    }
    // The comments and blocks come from the read, not from the file again.
    std::vector<std::string> OtherItems() const override {
        std::vector<std::string> out;
        for (const auto& c : flac_.OtherComments())
            out.push_back(c.substr(0, c.find('=')));
        for (auto& block : flac_.OtherBlocks())
            out.push_back(std::move(block));
        return out;
    }

    std::string PicturesError() const override {
        return flac_.Valid() ? std::string() : "Error " + flac_.Error();
    }
    int PictureCount() const override { return flac_.ImagesCount(); }
    std::string AddPicture(int position, const std::string& file, const std::string& description,
                           int type, std::string&) override {
        const bool ok = flac_.AddImage(position, file, description, type);
        return PictureOutcome(ok, flac_.Error(), "Error adding picture");
    }
    std::string DeletePicture(int position) override {
        const bool ok = flac_.DeleteImage(position);
        return PictureOutcome(ok, flac_.Error(), "Error deleting picture");
    }
    bool SetPictureDescription(int position, const std::string& text) override {
        return flac_.SetDescription(position, text);
    }
    std::string ExtractPicture(int position, const std::string& to) override {
        const bool ok = flac_.SaveImageToFile(position, to);
        return PictureOutcome(ok, flac_.Error(), "Error saving picture");
    }

protected:
    std::vector<TagComponent*> Components() override { return {&flac_}; }
    void FillInfo(const StreamFacts& facts, InfoFacts& info) const override {
        if (!facts.valid)
            return;
        FillStreamInfo(facts, flac_.FileLength(), true, info);
        info.pictures = std::to_string(flac_.ImagesCount());
        info.lyrics = PlusMinus(!flac_.Value(Field::Lyrics).empty());
        info.audioStart = std::to_string(flac_.AudioOffset());
        info.encoder = flac_.Vendor();
        info.md5 = facts.md5;
    }

private:
    FlacTag flac_;
};

class FlacHandler final : public FormatHandler {
public:
    TagFormat Id() const override { return TagFormat::FLAC; }
    std::string_view Name() const override { return "FLAC"; }
    std::span<const std::string_view> Extensions() const override { return kExtensions; }
    std::string_view SwitchKey() const override { return "flFLAC"; }
    std::string_view MenuCaption() const override { return "&FLAC"; }
    FileBadge Badge() const override { return {"FL", 0x4b5da8}; }
    bool HoldsPictures() const override { return true; }
    // The Vorbis comments, as for Ogg files.
    bool Removes(RemoveKind kind) const override { return kind == RemoveKind::Ogg; }
    std::unique_ptr<TaggedFile> Open(const ByteSource& file,
                                     const FileContext& context) const override {
        return std::make_unique<FlacFile>(*this, file, context);
    }
};

}  // namespace

const FormatHandler& FlacFormat() {
    static const FlacHandler handler;
    return handler;
}

}  // namespace sondrel
