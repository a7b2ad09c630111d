// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/args.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <span>
#include <string_view>
#include <utility>

#include "cli/options.h"

namespace sondrel::cli {

namespace {

std::optional<int> Choice(std::string_view v) {
    if (v == "1")
        return kVersion1;
    if (v == "2")
        return kVersion2;
    if (v == "12")
        return kVersion12;
    return std::nullopt;
}

std::optional<int> NonNegative(std::string_view v) {
    int n = 0;
    const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || ptr != v.data() + v.size() || v.empty() || n < 0)
        return std::nullopt;
    return n;
}

using Values = std::span<const std::string>;
using Table = std::vector<Option<Args>>;

std::string TakeChoice(int& target, std::string_view name, Values v) {
    const auto c = v.empty() ? std::nullopt : Choice(v[0]);
    if (!c)
        return std::string(name) + " takes 1, 2 or 12";
    target = *c;
    return {};
}

// A text value; `missing` when there is none.
Option<Args> TextOption(std::string_view name,
                        std::function<std::optional<std::string>&(Args&)> target) {
    return {name, {}, 1, [name, target](Args& a, Values v) {
                if (v.empty())
                    return NeedsValue(name);
                target(a) = v[0];
                return std::string();
            }};
}

std::string TakePosition(std::optional<int>& target, std::string_view name, Values v) {
    const auto n = v.empty() ? std::nullopt : NonNegative(v[0]);
    if (!n)
        return std::string(name) + " takes a picture position (0, 1, ...)";
    target = *n;
    return {};
}

// The options each command takes, declared once.
Table MakeTable(Command command) {
    const bool isSet = command == Command::Set;
    const bool readsTags = command == Command::Show || isSet;
    Table t;
    if (isSet) {
        for (const auto& entry : kFieldTable) {
            const Field field = entry.field;
            t.push_back(TextOption(entry.option, [field](Args& a) -> std::optional<std::string>& {
                return a.edits[field];
            }));
        }
        t.push_back(TextOption("--lyrics-file", [](Args& a) -> std::optional<std::string>& {
            return a.edits.lyricsFile;
        }));
    }
    if (command == Command::Show)
        t.push_back({"--json", {}, 0, [](Args& a, Values) {
                         a.json = true;
                         return std::string();
                     }});
    if (readsTags)
        t.push_back({"--read", {}, 1, [](Args& a, Values v) {
                         return TakeChoice(a.editor.readChoice, "--read", v);
                     }});
    if (isSet)
        t.push_back({"--save", {}, 1, [](Args& a, Values v) {
                         return TakeChoice(a.editor.saveChoice, "--save", v);
                     }});
    if (readsTags)
        t.push_back({"--case", {}, 1, [](Args& a, Values v) {
                         const auto n = v.empty() ? std::nullopt : NonNegative(v[0]);
                         if (!n || *n > 4)
                             return std::string("--case takes 0 to 4");
                         a.editor.capitalization = *n;
                         return std::string();
                     }});
    if (command != Command::Pictures)
        t.push_back({"--codepage", {}, 1, [](Args& a, Values v) {
                         if (v.empty() || v[0].empty())
                             return NeedsValue("--codepage");
                         a.editor.legacyCodePage = v[0];
                         return std::string();
                     }});
    if (isSet)
        t.push_back({"--no-lyrics3", {}, 0, [](Args& a, Values) {
                         a.editor.useLyrics3 = false;
                         return std::string();
                     }});
    if (command == Command::Remove) {
        static constexpr std::pair<std::string_view, RemoveKind> kKinds[] = {
            {"--id3v1", RemoveKind::Id3v1}, {"--id3v2", RemoveKind::Id3v2},
            {"--all", RemoveKind::AllId3},  {"--ogg", RemoveKind::Ogg},
            {"--ape", RemoveKind::Ape},     {"--wma", RemoveKind::Wma},
            {"--mp4", RemoveKind::Mp4},
        };
        for (const auto& [name, kind] : kKinds) {
            t.push_back({name, {}, 0, [kind](Args& a, Values) {
                             if (a.removeKind)
                                 return std::string(
                                     "give only one of --id3v1, --id3v2, --all, --ogg, --ape, "
                                     "--wma, --mp4");
                             a.removeKind = kind;
                             return std::string();
                         }});
        }
    }
    if (command == Command::Pictures) {
        t.push_back({"--list", {}, 0, [](Args& a, Values) {
                         a.pictures.list = true;
                         return std::string();
                     }});
        t.push_back({"--force", {}, 0, [](Args& a, Values) {
                         a.pictures.force = true;
                         return std::string();
                     }});
        t.push_back(TextOption(
            "--add", [](Args& a) -> std::optional<std::string>& { return a.pictures.add; }));
        t.push_back({"--desc", {}, 1, [](Args& a, Values v) {
                         if (v.empty())
                             return NeedsValue("--desc");
                         a.pictures.description = v[0];
                         return std::string();
                     }});
        t.push_back({"--type", {}, 1, [](Args& a, Values v) {
                         const auto n = v.empty() ? std::nullopt : NonNegative(v[0]);
                         if (!n || *n > 20)
                             return std::string(
                                 "--type takes a picture type from 0 to 20 (3: front cover)");
                         a.pictures.type = *n;
                         return std::string();
                     }});
        t.push_back({"--pos", {}, 1, [](Args& a, Values v) {
                         return TakePosition(a.pictures.position, "--pos", v);
                     }});
        t.push_back({"--delete", {}, 1, [](Args& a, Values v) {
                         return TakePosition(a.pictures.remove, "--delete", v);
                     }});
        t.push_back({"--extract", {}, 2, [](Args& a, Values v) {
                         const auto n = v.empty() ? std::nullopt : NonNegative(v[0]);
                         if (!n || v.size() < 2)
                             return std::string(
                                 "--extract takes a picture position and an output file");
                         a.pictures.extract = *n;
                         a.pictures.extractTo = v[1];
                         return std::string();
                     }});
    }
    return t;
}

constexpr std::pair<std::string_view, Command> kCommands[] = {
    {"show", Command::Show},
    {"set", Command::Set},
    {"remove", Command::Remove},
    {"pictures", Command::Pictures},
};

const Table& TableOf(Command command) {
    static const std::array<Table, std::size(kCommands)> tables = [] {
        std::array<Table, std::size(kCommands)> out;
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = MakeTable(kCommands[i].second);
        return out;
    }();
    for (std::size_t i = 0; i < std::size(kCommands); ++i) {
        if (kCommands[i].second == command)
            return tables[i];
    }
    return tables[0];
}

ParseResult Fail(std::string message) {
    return {std::nullopt, std::move(message)};
}

}  // namespace

std::optional<unsigned> GenreNumber(const std::string& value) {
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
        value.size() > 3)
        return std::nullopt;
    return static_cast<unsigned>(std::stoul(value));
}

std::vector<std::string> TagCommandOptions(std::string_view command) {
    for (const auto& [name, c] : kCommands) {
        if (name == command)
            return OptionNames(std::span(TableOf(c)));
    }
    return {};
}

bool FieldEdits::Any() const {
    for (const auto& v : values) {
        if (v)
            return true;
    }
    return lyricsFile.has_value();
}

ParseResult ParseArgs(const std::vector<std::string>& argv) {
    if (argv.empty())
        return Fail("missing command");
    Args a;
    const std::string& command = argv.front();
    const auto known = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [&](const auto& c) { return c.first == command; });
    if (known == std::end(kCommands))
        return Fail("unknown command or option '" + command + "'");
    a.command = known->second;
    const bool isSet = a.command == Command::Set;

    const std::string error = Walk<Args>(std::span(argv).subspan(1), TableOf(a.command), a, a.files,
                                         UnknownAs(" for " + command));
    if (!error.empty())
        return Fail(error);

    if (a.files.empty())
        return Fail(command + ": no file given");
    if (a.edits[Field::Lyrics] && a.edits.lyricsFile)
        return Fail("give either --lyrics or --lyrics-file");
    if (isSet && !a.edits.Any())
        return Fail("set: no field to change");
    if (const auto& genre = a.edits[Field::Genre]) {
        if ((genre->find_first_not_of("0123456789") == std::string::npos && !genre->empty() &&
             (genre->size() > 3 || *GenreNumber(*genre) >= kGenreCount)))
            return Fail("--genre takes a genre name or a number from 0 to " +
                        std::to_string(kGenreCount - 1) + " (empty removes the genre)");
    }
    if (a.command == Command::Remove && !a.removeKind)
        return Fail("remove: give --id3v1, --id3v2, --all, --ogg, --ape, --wma or --mp4");
    if (a.command == Command::Pictures) {
        const PictureOps& p = a.pictures;
        if (a.files.size() != 1)
            return Fail("pictures: give exactly one file");
        const int actions = (p.add ? 1 : 0) + (p.remove ? 1 : 0) + (p.extract ? 1 : 0);
        if (actions > 1)
            return Fail("pictures: give only one of --add, --delete, --extract");
        if ((p.position || !p.description.empty() || p.type) && !p.add)
            return Fail("pictures: --pos, --desc and --type go with --add");
        if (p.force && !p.extract)
            return Fail("pictures: --force goes with --extract");
        if (actions == 0)
            a.pictures.list = true;
    }
    return {std::move(a), {}};
}

}  // namespace sondrel::cli
