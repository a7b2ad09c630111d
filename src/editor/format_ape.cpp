// SPDX-License-Identifier: GPL-3.0-or-later
// The two APE-tagged formats: Monkey's Audio and Musepack share the tag code
// and differ in their stream facts.
#include "editor/format_registry.h"

namespace sondrel {

namespace {

// `Component` is MonkeysAudioTag or MusepackTag; `Facts` gives its stream facts.
template <typename Component, StreamFacts (*Facts)(const Component&)>
class ApeTaggedFile final : public TaggedFile {
public:
    ApeTaggedFile(const FormatHandler& format, const ByteSource& file, FileContext context)
        : TaggedFile(format, file, std::move(context)) {
        Prepare();
        c_.LoadFrom(file);
    }

    TagFields Fields() const override { return HubValuesOf(c_); }
    SaveOutcome Save(const TagFields& hub) override {
        CopyHubTo(hub, c_);
        const bool ok = c_.WriteTag();
        return ComponentOutcome(ok, c_.Error(), true);
    }
    bool SetSyncedLyrics(const id3v2::SyncedLyrics& lyrics) override {
        c_.setSyncedLyrics(id3v2::LrcText(lyrics));
        return true;
    }
    SaveOutcome Remove(RemoveKind) override { return RemoveApeTag(); }
    bool Valid() const override { return c_.Valid(); }
    std::string Error() const override { return c_.error(); }
    bool HasOwnTag() const override { return c_.ValidTag(); }
    StreamFacts Stream() const override { return Facts(c_); }
    std::vector<std::string> OtherItems() const override { return c_.OtherItems(); }

protected:
    std::vector<TagComponent*> Components() override { return {&c_}; }
    void ApplyOptions() override { c_.setLegacyCodePage(Options().legacyCodePage); }
    TagKinds CorrectKinds(TagKinds kinds) const override {
        kinds.ape = kinds.ape && c_.ValidTag();
        return kinds;
    }
    void FillInfo(const StreamFacts& facts, InfoFacts& info) const override {
        if (!facts.valid)
            return;
        FillStreamInfo(facts, c_.FileLength(), Format().ShowsBitrate(), info);
        info.id3v1 = PlusMinus(c_.id3v1() > 0);
        info.id3v2 = PlusMinus(c_.id3v2() > 0);
        info.pictures = "0";
        info.lyrics = PlusMinus(!c_.Lyrics().empty());
        if (Format().Id() == TagFormat::MPC)
            info.frames = std::to_string(facts.frames);
    }

private:
    Component c_;
};

StreamFacts MonkeysAudioFacts(const MonkeysAudioTag& a) {
    StreamFacts s;
    s.valid = a.Valid();
    if (!s.valid)
        return s;
    s.format = "APE " + a.APEVersion();
    s.length = a.Duration();
    s.seconds = a.DurationInSeconds();
    s.sampleRate = a.Frequency();
    s.channels = a.ChannelMode();
    return s;
}

StreamFacts MusepackFacts(const MusepackTag& m) {
    StreamFacts s;
    s.valid = m.Valid();
    if (!s.valid)
        return s;
    s.format = "Musepack";
    s.length = m.Duration();
    s.seconds = m.DurationInSeconds();
    s.bitrate = m.Bitrate();
    s.sampleRate = m.Frequency();
    s.channels = m.ChannelMode();
    s.frames = m.Frames();
    return s;
}

constexpr std::string_view kApeExtensions[] = {".APE"};

class MonkeysAudioHandler final : public FormatHandler {
public:
    TagFormat Id() const override { return TagFormat::APE; }
    std::string_view Name() const override { return "APE"; }
    std::span<const std::string_view> Extensions() const override { return kApeExtensions; }
    std::string_view SwitchKey() const override { return "flAPE"; }
    std::string_view MenuCaption() const override { return "Monkey's Audio (&APE)"; }
    FileBadge Badge() const override { return {"A", 0x8a4fb0}; }
    // Monkey's Audio headers give no bit rate.
    bool ShowsBitrate() const override { return false; }
    bool Removes(RemoveKind kind) const override { return kind == RemoveKind::Ape; }
    std::unique_ptr<TaggedFile> Open(const ByteSource& file,
                                     const FileContext& context) const override {
        return std::make_unique<ApeTaggedFile<MonkeysAudioTag, MonkeysAudioFacts>>(*this, file,
                                                                                   context);
    }
};

constexpr std::string_view kMpcExtensions[] = {".MPC", ".MP+", ".MPP"};

class MusepackHandler final : public FormatHandler {
public:
    TagFormat Id() const override { return TagFormat::MPC; }
    std::string_view Name() const override { return "MPC"; }
    std::span<const std::string_view> Extensions() const override { return kMpcExtensions; }
    std::string_view SwitchKey() const override { return "flMPC"; }
    std::string_view MenuCaption() const override { return "Musepack (MP&C)"; }
    FileBadge Badge() const override { return {"C", 0x2a9d9d}; }
    bool Removes(RemoveKind kind) const override { return kind == RemoveKind::Ape; }
    std::unique_ptr<TaggedFile> Open(const ByteSource& file,
                                     const FileContext& context) const override {
        return std::make_unique<ApeTaggedFile<MusepackTag, MusepackFacts>>(*this, file, context);
    }
};

}  // namespace

const FormatHandler& MonkeysAudioFormat() {
    static const MonkeysAudioHandler handler;
    return handler;
}

const FormatHandler& MusepackFormat() {
    static const MusepackHandler handler;
    return handler;
}

}  // namespace sondrel
