// SPDX-License-Identifier: GPL-3.0-or-later
// The one option parser of sondrel-tag. Each command declares its options
// once, in a table: the spellings, how many values follow, and what they set.
// Every command walks its arguments through Walk, and the shell completion
// lists the same tables' spellings.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sondrel::cli {

template <typename Target>
struct Option {
    std::string_view name;   // "--recursive"
    std::string_view alias;  // a second spelling ("-r"), or empty
    int values = 0;          // the arguments it takes after it: 0, 1 or 2
    // Sets `t` from the values (fewer than `values` when the arguments ran
    // out: the option says what it missed). Returns the usage error, or
    // empty.
    std::function<std::string(Target& t, std::span<const std::string> values)> take;
};

// What to say of an argument that looks like an option but is none of the
// table's; `last` tells it is the final argument.
using UnknownOption = std::function<std::string(const std::string& arg, bool last)>;

inline UnknownOption UnknownAs(std::string suffix = {}) {
    return [suffix = std::move(suffix)](const std::string& arg, bool) {
        return "unknown option '" + arg + "'" + suffix;
    };
}

// Walks `args`: options may come before or after the files, "--" ends the
// options, and "-" or an empty argument is a file. Files are appended to
// `files`. Stops at the first usage error and returns it (empty when none).
template <typename Target>
std::string Walk(std::span<const std::string> args, std::span<const Option<Target>> table,
                 Target& target, std::vector<std::string>& files,
                 const UnknownOption& unknown = UnknownAs()) {
    bool filesOnly = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (filesOnly || arg.empty() || arg.front() != '-' || arg == "-") {
            files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            filesOnly = true;
            continue;
        }
        const Option<Target>* option = nullptr;
        for (const Option<Target>& o : table) {
            if (arg == o.name || (!o.alias.empty() && arg == o.alias)) {
                option = &o;
                break;
            }
        }
        if (option == nullptr)
            return unknown(arg, i + 1 == args.size());
        const std::size_t count =
            std::min<std::size_t>(static_cast<std::size_t>(option->values), args.size() - i - 1);
        std::string error = option->take(target, args.subspan(i + 1, count));
        if (!error.empty())
            return error;
        i += count;
    }
    return {};
}

// The spellings a table declares, in its order (aliases after their names).
template <typename Target>
std::vector<std::string> OptionNames(std::span<const Option<Target>> table) {
    std::vector<std::string> out;
    for (const Option<Target>& o : table) {
        out.emplace_back(o.name);
        if (!o.alias.empty())
            out.emplace_back(o.alias);
    }
    return out;
}

// The usual error of an option whose value is missing.
inline std::string NeedsValue(std::string_view name) {
    return std::string(name) + " needs a value";
}

}  // namespace sondrel::cli
