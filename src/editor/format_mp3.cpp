// SPDX-License-Identifier: GPL-3.0-or-later
// MP3: ID3v1 (+ Lyrics3), ID3v2 and the MPEG stream, read from one
// snapshot, merged into the hub by the read choice and written by the save choice.
#include "editor/format_registry.h"

namespace sondrel {

namespace {

constexpr std::string_view kExtensions[] = {".MP3"};

std::string Version2Text(std::uint8_t major) {
    return "2." + std::to_string(major);
}

// An MP3's two tags and its stream, all read from the same bytes.
class Mp3File final : public TaggedFile {
public:
    Mp3File(const FormatHandler& format, const ByteSource& file, FileContext context)
        : TaggedFile(format, file, std::move(context)) {
        v1_.setEditAutoSave(true);
        v2_.setEditAutoSave(true);
        mpeg_.setEditAutoSave(false);
        Prepare();
        v1_.LoadFrom(file);
        v2_.LoadFrom(file);
        mpeg_.LoadFrom(file);
        // The hub shows one value per field, merged by the read choice of
        // this read; a save compares with it to tell what the user changed.
        read_.id3v2 = v2_.Fields();
        read_.id3v1 = MergeId3v1(TagFields{}, v1_, kVersion1);
        read_.hadId3v2 = v2_.Valid() && v2_.TagSize() > 0;
        read_.hadId3v1 = v1_.Valid();
        read_.merged = MergeId3v1(read_.id3v2, v1_, Options().readChoice);
        read_.merged.GenreID = ClampGenreId(read_.merged.GenreID);
    }

    TagFields Fields() const override { return read_.merged; }

    SaveOutcome Save(const TagFields& hub) override {
        // A field the user left as read keeps, in each tag that existed,
        // that tag's own value: an ID3v1 comment never becomes an ID3v2
        // frame, nor an ID3v2 artist the ID3v1 one, just because both were saved.
        TagFields forV2 = hub;
        TagFields forV1 = hub;
        for (const FieldInfo& entry : kFieldTable) {
            const Field f = entry.field;
            if (hub[f] != read_.merged[f])
                continue;
            if (f == Field::Genre && hub.GenreID != read_.merged.GenreID)
                continue;
            if (read_.hadId3v2) {
                forV2[f] = read_.id3v2[f];
                if (f == Field::Genre)
                    forV2.GenreID = read_.id3v2.GenreID;
            }
            if (read_.hadId3v1) {
                forV1[f] = read_.id3v1[f];
                if (f == Field::Genre)
                    forV1.GenreID = read_.id3v1.GenreID;
            }
        }
        v2_.setFields(forV2);
        CopyHubTo(forV1, v1_);
        const int s = Options().saveChoice;
        const bool writeV1 = s == kVersion1 || s == kVersion12;
        const bool writeV2 = s == kVersion2 || s == kVersion12;
        SaveOutcome out;
        out.ok = true;
        if (writeV2) {
            // The ID3v1 and Lyrics3 blocks go with the ID3v2 tag in one
            // transaction (in place under one journal, or one new file), so
            // a failure anywhere leaves the old file whole.
            TailPlan tail;
            if (writeV1)
                tail = [this](const ByteSource& file) { return v1_.PlanWrite(file); };
            out.ok = v2_.WriteTag(tail);
            out.error = v2_.Error();
        } else if (writeV1) {
            // Alone, the blocks at the end are written in place.
            out.ok = v1_.WriteTag();
            out.error = v1_.Error();
        }
        if (!out.ok && out.error.empty())
            out.error = Id3v2Tag::kMsgFileError;
        return out;
    }

    bool SetSyncedLyrics(const id3v2::SyncedLyrics& lyrics) override {
        // Only ID3v2 has a frame for them; a save of ID3v1 alone keeps none.
        const int s = Options().saveChoice;
        if (s != kVersion2 && s != kVersion12)
            return false;
        v2_.SetSyncedLyrics(lyrics);
        return true;
    }

    SaveOutcome Remove(RemoveKind kind) override {
        if (kind == RemoveKind::Ape)
            return RemoveApeTag();
        const bool hasV1 = (kind == RemoveKind::Id3v1 || kind == RemoveKind::AllId3) && v1_.Valid();
        const bool hasV2 = (kind == RemoveKind::Id3v2 || kind == RemoveKind::AllId3) &&
                           v2_.Valid() && v2_.TagSize() > 0;
        SaveOutcome out;
        out.ok = true;
        if (hasV2) {
            // Both tags leave in one new file, as a save writes them.
            TailPlan tail;
            if (hasV1)
                tail = [this](const ByteSource& file) { return v1_.PlanRemoval(file); };
            out.ok = v2_.RemoveTag(tail);
            if (!out.ok)
                out.error = v2_.Error();
            if (hasV1)
                v1_.ReadTag();
        } else if (hasV1) {
            out.ok = v1_.RemoveTag();
            if (!out.ok)
                out.error = v1_.Error();
        }
        if (!out.ok && out.error.empty())
            out.error = Id3v2Tag::kMsgFileError;
        return out;
    }

    // Either ID3 tag makes the file valid.
    bool Valid() const override { return v2_.Valid() || v1_.Valid(); }
    // Asked when the stream was not recognised: a missing tag is no reason
    // (an MP3 needs none), so the reason is the stream's own, or a read
    // that failed.
    std::string Error() const override {
        if (const std::string& problem = mpeg_.StreamProblem(); !problem.empty())
            return problem;
        return mpeg_.Error();
    }
    bool HasOwnTag() const override {
        const int save = Options().saveChoice;
        const bool v1 = save == kVersion1 || save == kVersion12;
        const bool v2 = save == kVersion2 || save == kVersion12;
        return (v1 && v1_.Valid()) || (v2 && v2_.Valid());
    }

    StreamFacts Stream() const override {
        StreamFacts s;
        s.valid = mpeg_.Valid();
        if (!s.valid)
            return s;
        s.format = mpeg_.GetVer();
        s.length = mpeg_.GetLength();
        s.seconds = mpeg_.Duration();
        s.bitrate = mpeg_.Bitrate();
        s.vbr = mpeg_.IsVBR();
        s.sampleRate = mpeg_.SampleRate();
        s.channels = mpeg_.GetChannelMode();
        s.frames = mpeg_.GetNumberOfFrames();
        s.encoder = mpeg_.GetEncoder();
        return s;
    }
    std::vector<PictureFacts> Pictures() const override {
        std::vector<PictureFacts> out;
        // The stored type, not GetMIME's JFIF guess: callers compare with the file.
        for (const auto& p : v2_.Pictures())
            out.push_back({p.MimeType, p.PictureType, p.Description, p.DataSize()});
        return out;
    }
    std::vector<std::string> OtherItems() const override { return v2_.OtherFrames(); }

    // The ID3v2 tag alone: a picture change must not bring ID3v1 values into it.
    std::string PicturesError() const override {
        if (!v2_.Valid() && v2_.Error() != Id3v2Tag::kMsgNoTag)
            return v2_.Error();
        return {};
    }
    int PictureCount() const override { return v2_.ImagesCount(); }
    std::string AddPicture(int position, const std::string& file, const std::string& description,
                           int type, std::string&) override {
        const bool ok = v2_.AddImage(position, file, description, type);
        return PictureOutcome(ok, v2_.Error(), "Error adding picture");
    }
    std::string DeletePicture(int position) override {
        const bool ok = v2_.DeleteImage(position) == 0;
        return PictureOutcome(ok, v2_.Error(), "Error deleting picture");
    }
    bool SetPictureDescription(int position, const std::string& text) override {
        v2_.SetDescription(position, text);
        return true;
    }
    std::string ExtractPicture(int position, const std::string& to) override {
        const bool ok = v2_.SaveImageToFile(position, to) == 0;
        return ok ? std::string() : PictureOutcome(ok, v2_.Error(), "Error saving picture");
    }

protected:
    std::vector<TagComponent*> Components() override { return {&v1_, &v2_, &mpeg_}; }
    void ApplyOptions() override {
        v1_.setUseLyrics3(Options().useLyrics3);
        v1_.setCodePage(Options().legacyCodePage);
        v2_.setLegacyCodePage(Options().legacyCodePage);
    }
    // As the editor sees them: a tag its components could not read is absent.
    TagKinds CorrectKinds(TagKinds kinds) const override {
        kinds.id3v1 = v1_.Valid();
        kinds.id3v2.reset();
        if (v2_.Valid())
            kinds.id3v2 = Version2Text(v2_.VersionHigh());
        return kinds;
    }
    void FillInfo(const StreamFacts& facts, InfoFacts& info) const override {
        if (facts.valid) {
            FillStreamInfo(facts, mpeg_.FileSize(), true, info);
            if (facts.vbr)
                info.bitrate += " (VBR)";
            info.audioStart = std::to_string(mpeg_.FirstFramePos());
            info.frames = std::to_string(mpeg_.GetNumberOfFrames());
            info.crc = PlusMinus(mpeg_.Protected());
            info.copyright = PlusMinus(mpeg_.Copyright());
            info.original = PlusMinus(mpeg_.Original());
            info.emphasis = mpeg_.Emphasis();
            info.encoder = mpeg_.GetEncoder();
        }
        // The tag facts speak for the tags even when the stream is unreadable.
        info.id3v1 = v1_.Valid() ? "id3v1." + std::to_string(v1_.VersionLow()) : "-";
        info.id3v2 = v2_.Valid() ? "id3v2." + std::to_string(v2_.VersionHigh()) : "-";
        info.pictures = std::to_string(read_.merged.ImagesCount);
        info.lyrics = PlusMinus(!read_.merged.text.empty());
    }

private:
    Id3v1Tag v1_;
    Id3v2Tag v2_;
    MpegInfo mpeg_;
    // The two tags as read, and the hub they gave before any reading
    // transformation: a save keeps each tag's own value of every field the
    // user left as it was.
    struct {
        TagFields merged;
        TagFields id3v2;
        TagFields id3v1;
        bool hadId3v2 = false;
        bool hadId3v1 = false;
    } read_;
};

class Mp3Handler final : public FormatHandler {
public:
    TagFormat Id() const override { return TagFormat::MP3; }
    std::string_view Name() const override { return "MP3"; }
    std::span<const std::string_view> Extensions() const override { return kExtensions; }
    std::string_view SwitchKey() const override { return "flMP3"; }
    std::string_view MenuCaption() const override { return "&MP3"; }
    FileBadge Badge() const override { return {"M", 0x2f6fb5}; }
    bool HasId3v1() const override { return true; }
    bool HoldsPictures() const override { return true; }
    bool Removes(RemoveKind kind) const override {
        return kind == RemoveKind::Id3v1 || kind == RemoveKind::Id3v2 ||
               kind == RemoveKind::AllId3 || kind == RemoveKind::Ape;
    }
    std::unique_ptr<TaggedFile> Open(const ByteSource& file,
                                     const FileContext& context) const override {
        return std::make_unique<Mp3File>(*this, file, context);
    }
};

}  // namespace

const FormatHandler& Mp3Format() {
    static const Mp3Handler handler;
    return handler;
}

}  // namespace sondrel
