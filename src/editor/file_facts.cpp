// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/file_facts.h"

#include "editor/format_registry.h"
#include "editor/tagged_file.h"
#include "tags/ape_tag.h"
#include "tags/id3v2_frames.h"

namespace sondrel {

TagKinds ScanTagKinds(const ByteSource& file) {
    TagKinds kinds;
    if (const auto head = file.ReadUpTo(0, id3v2::kHeaderSize)) {
        if (const auto header = id3v2::ParseHeader(*head))
            kinds.id3v2 = "2." + std::to_string(header->Major);
    }
    if (const auto tail = apetag::LocateTail(file)) {
        kinds.id3v1 = tail->id3v1Size != 0;
        kinds.lyrics3 = tail->lyrics3Size != 0;
        kinds.ape = tail->hasApe && !tail->apeDamaged;
    }
    return kinds;
}

StreamFacts StreamFactsOf(const TagBridge& bridge) {
    const TaggedFile* file = bridge.File();
    return file ? file->Stream() : StreamFacts{};
}

std::string NotRecognisedMessage(TagFormat format) {
    const FormatHandler* h = HandlerOf(format);
    if (!h)
        return "not a supported audio file (its extension names no format this tool reads)";
    return "not a valid " + std::string(h->Name()) + " file: its audio stream was not recognised";
}

TagKinds TagKindsOf(const TagBridge& bridge) {
    const TaggedFile* file = bridge.File();
    return file ? file->Kinds() : TagKinds{};
}

std::vector<PictureFacts> PicturesOf(const TagBridge& bridge) {
    const TaggedFile* file = bridge.File();
    return file ? file->Pictures() : std::vector<PictureFacts>{};
}

std::vector<std::string> OtherItemsOf(const TagBridge& bridge) {
    const TaggedFile* file = bridge.File();
    return file ? file->OtherItems() : std::vector<std::string>{};
}

}  // namespace sondrel
