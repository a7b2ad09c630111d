// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/tagged_file.h"

#include "editor/editor_rules.h"
#include "editor/format_registry.h"

namespace sondrel {

namespace {

constexpr std::string_view kNoPictures = "This file type holds no pictures";

}  // namespace

TaggedFile::TaggedFile(const FormatHandler& format, const ByteSource& file, FileContext context)
    : format_(format),
      path_(file.Name()),
      context_(std::move(context)),
      scanned_(ScanTagKinds(file)) {}

void TaggedFile::Prepare() {
    for (TagComponent* c : Components())
        c->SetIoFaults(context_.io);
    ApplyOptions();
}

void TaggedFile::SetOptions(const EditorOptions& options) {
    context_.options = options;
    ApplyOptions();
}

void TaggedFile::SetIoFaults(const IoFaults& faults) {
    context_.io = faults;
    for (TagComponent* c : Components())
        c->SetIoFaults(faults);
}

SaveOutcome TaggedFile::Remove(RemoveKind) {
    return {false, "Error. This command does not apply to " + ExtOf(path_) + " files!"};
}

InfoFacts TaggedFile::Info() const {
    InfoFacts info;
    FillInfo(Stream(), info);
    return info;
}

std::string TaggedFile::PicturesError() const {
    return std::string(kNoPictures);
}

std::string TaggedFile::AddPicture(int, const std::string&, const std::string&, int, std::string&) {
    return std::string(kNoPictures);
}

std::string TaggedFile::DeletePicture(int) {
    return std::string(kNoPictures);
}

std::string TaggedFile::ExtractPicture(int, const std::string&) {
    return std::string(kNoPictures);
}

void TaggedFile::FillStreamInfo(const StreamFacts& facts, std::int64_t fileSize, bool withBitrate,
                                InfoFacts& info) {
    info.fileSize = GroupedNumber(fileSize);
    info.format = facts.format;
    info.length = facts.length;
    info.bitrate = withBitrate ? std::to_string(facts.bitrate) + " kbps" : "";
    info.sampleRate = std::to_string(facts.sampleRate) + " Hz";
    info.channels = facts.channels;
}

SaveOutcome TaggedFile::RemoveApeTag() const {
    return CutApeTag(path_, context_.io);
}

SaveOutcome TaggedFile::ComponentOutcome(bool written, const std::string& error, bool prefixError) {
    SaveOutcome out;
    out.ok = written;
    if (!error.empty())
        out.error = prefixError ? "Error " + error : error;
    else if (!written)
        out.error = "Error";
    return out;
}

std::string TaggedFile::PictureOutcome(bool ok, const std::string& error,
                                       std::string_view fallback) {
    if (ok && error.empty())
        return {};
    return error.empty() ? std::string(fallback) : error;
}

}  // namespace sondrel
