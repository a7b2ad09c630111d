// SPDX-License-Identifier: GPL-3.0-or-later
// Ogg Vorbis, Ogg Opus and Ogg FLAC: the comment header of the first logical stream.
#include "editor/format_registry.h"

namespace sondrel {

namespace {

constexpr std::string_view kExtensions[] = {".OGG", ".OGA", ".OPUS"};

class OggFile final : public TaggedFile {
public:
    OggFile(const FormatHandler& format, const ByteSource& file, FileContext context)
        : TaggedFile(format, file, std::move(context)) {
        Prepare();
        ogg_.LoadFrom(file);
    }

    TagFields Fields() const override { return HubValuesOf(ogg_); }
    SaveOutcome Save(const TagFields& hub) override {
        CopyHubTo(hub, ogg_);
        const bool ok = ogg_.WriteTag();
        return ComponentOutcome(ok, ogg_.Error(), false);
    }
    bool SetSyncedLyrics(const id3v2::SyncedLyrics& lyrics) override {
        ogg_.setSyncedLyrics(id3v2::LrcText(lyrics));
        return true;
    }
    SaveOutcome Remove(RemoveKind) override {
        // Every Vorbis stream has a comment header: an unreadable one means
        // the file is damaged or no Ogg Vorbis, which is no success.
        if (ogg_.Valid() && ogg_.RemoveTag())
            return {};
        return {false, ogg_.Error().empty() ? "Error" : ogg_.Error()};
    }
    bool Valid() const override { return ogg_.Valid(); }
    std::string Error() const override { return ogg_.Error(); }
    bool HasOwnTag() const override { return ogg_.Valid(); }

    StreamFacts Stream() const override {
        StreamFacts s;
        const OggVorbisTag& o = ogg_;
        s.valid = o.Valid();
        if (!s.valid)
            return s;
        switch (o.Codec()) {
            case OggCodec::Opus:
                s.format = "Ogg Opus";
                break;
            case OggCodec::Flac:
                s.format = "Ogg FLAC " + std::to_string(o.BitsPerSample()) + " bit";
                s.vbr = true;
                break;
            case OggCodec::Vorbis:
                s.format = "Ogg Vorbis";
                break;
        }
        s.length = o.Duration();
        s.seconds = o.Seconds();
        s.bitrate = o.BitrateNominal();
        s.sampleRate = o.frequency();
        s.channels = o.ChannelMode();
        return s;
    }
    std::vector<PictureFacts> Pictures() const override {
        std::vector<PictureFacts> out;
        for (const auto& p : ogg_.Pictures())
            out.push_back({p.MimeType, p.PictureType, p.Description, p.DataSize()});
        return out;
    }
    // The comments come from the read, not from the file again; pictures
    // are listed as pictures.
    std::vector<std::string> OtherItems() const override {
        std::vector<std::string> out;
        for (const auto& c : ogg_.UnshownComments())
            out.push_back(c.substr(0, c.find('=')));
        return out;
    }

    std::string PicturesError() const override {
        return ogg_.Valid() ? std::string() : "Error " + ogg_.Error();
    }
    int PictureCount() const override { return ogg_.ImagesCount(); }
    std::string AddPicture(int position, const std::string& file, const std::string& description,
                           int type, std::string&) override {
        const bool ok = ogg_.AddImage(position, file, description, type);
        return PictureOutcome(ok, ogg_.Error(), "Error adding picture");
    }
    std::string DeletePicture(int position) override {
        const bool ok = ogg_.DeleteImage(position);
        return PictureOutcome(ok, ogg_.Error(), "Error deleting picture");
    }
    bool SetPictureDescription(int position, const std::string& text) override {
        return ogg_.SetDescription(position, text);
    }
    std::string ExtractPicture(int position, const std::string& to) override {
        const bool ok = ogg_.SaveImageToFile(position, to);
        return PictureOutcome(ok, ogg_.Error(), "Error saving picture");
    }

protected:
    std::vector<TagComponent*> Components() override { return {&ogg_}; }
    void FillInfo(const StreamFacts& facts, InfoFacts& info) const override {
        if (!facts.valid)
            return;
        FillStreamInfo(facts, ogg_.FileLength(), true, info);
        info.pictures = std::to_string(ogg_.ImagesCount());
        info.lyrics = PlusMinus(!ogg_.lyrics().empty());
    }

private:
    OggVorbisTag ogg_;
};

class OggHandler final : public FormatHandler {
public:
    TagFormat Id() const override { return TagFormat::Ogg; }
    std::string_view Name() const override { return "Ogg"; }
    std::span<const std::string_view> Extensions() const override { return kExtensions; }
    std::string_view SwitchKey() const override { return "flOGG"; }
    std::string_view MenuCaption() const override { return "Ogg Vorbis/Opus/FLAC (&OGG)"; }
    FileBadge Badge() const override { return {"O", 0x3c9a4b}; }
    bool HoldsPictures() const override { return true; }
    bool Removes(RemoveKind kind) const override { return kind == RemoveKind::Ogg; }
    std::unique_ptr<TaggedFile> Open(const ByteSource& file,
                                     const FileContext& context) const override {
        return std::make_unique<OggFile>(*this, file, context);
    }
};

}  // namespace

const FormatHandler& OggFormat() {
    static const OggHandler handler;
    return handler;
}

}  // namespace sondrel
