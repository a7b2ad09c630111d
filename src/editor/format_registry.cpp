// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/format_registry.h"

#include <array>

#include "tags/file_io.h"
#include "tags/tail_locator.h"

namespace sondrel {

SaveOutcome CutApeTag(const std::string& path, const IoFaults& io) {
    auto file = File::Open(path, File::Mode::Read);
    if (!file)
        return {false, "the file cannot be opened for reading"};
    const tail::Layout layout = tail::Locate(*file);
    if (layout.fault != tail::ReadFault::None)
        return {false, "the end of the file cannot be read; nothing was removed"};
    if (!layout.hasApe)
        return {};
    if (layout.apeDamaged)
        return {false, "the APE tag is damaged (its size does not fit the file); not removed"};
    const std::int64_t apeStart = layout.tagStart;
    const std::int64_t apeEnd = layout.Lyrics3Offset();
    const IoResult result = SafeReplace(
        path,
        [&](ReplaceWriter& w, std::string& error) {
            if (w.CopyFrom(*file, 0, apeStart) &&
                w.CopyFrom(*file, apeEnd, layout.fileSize - apeEnd))
                return true;
            error = w.LastError();
            return false;
        },
        io);
    if (!result)
        return {false, "the file could not be rewritten (" + result.error + "); it is unchanged"};
    return {};
}

std::span<const FormatHandler* const> AllFormats() {
    static const std::array<const FormatHandler*, 7> kFormats{
        &Mp3Format(), &OggFormat(),      &WmaFormat(),  &MonkeysAudioFormat(),
        &Mp4Format(), &MusepackFormat(), &FlacFormat(),
    };
    return kFormats;
}

const FormatHandler* HandlerOf(TagFormat format) {
    for (const FormatHandler* h : AllFormats()) {
        if (h->Id() == format)
            return h;
    }
    return nullptr;
}

const FormatHandler* HandlerOfPath(std::string_view path) {
    return HandlerOf(FormatOfPath(path));
}

}  // namespace sondrel
