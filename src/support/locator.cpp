#include "support/locator.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "support/files.h"
#include "support/fixed_text.h"

namespace penspool {

namespace {

using PathText = FixedText<PATH_AREA>;
// The user's variable, ";" and the caller's variable: both may be as long as
// a path, and a cut name would look up a different variable.
using NameList = FixedText<2 * PATH_AREA>;

struct FileSpecParts {
    PathText drive;
    PathText directory;
    PathText name;
    PathText extension;
};

struct LocatorState {
    VariableLookup lookup = nullptr;
};
LocatorState state;

// One call of locate_file: the current directory read at its start, and the
// last candidate built with the result of its test. With a trail, `place`
// says where the step under way takes its parts from.
struct LocateRun {
    PathText currentDrive;
    PathText currentDir;
    PathText candidate;
    std::int16_t result = LOCATE_NOTHING;
    LocateTrail* trail = nullptr;
    TriedCandidate place;
};

// A step starts taking its parts from a new place; only a trail keeps it.
void start_step(LocateRun& run, CandidateSource source, std::string_view variable = {}) {
    if (run.trail == nullptr)
        return;
    run.place = TriedCandidate();
    run.place.source = source;
    run.place.variable = variable;
}

std::int16_t note_tried(LocateRun& run, std::int16_t result, bool tooLong) {
    if (run.trail != nullptr) {
        TriedCandidate tried = run.place;
        tried.path = run.candidate.view();
        tried.result = result;
        tried.tooLong = tooLong;
        run.trail->tried.push_back(std::move(tried));
    }
    return run.result = result;
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

std::size_t last_separator(std::string_view text) {
    return text.find_last_of("\\/");
}

// Calls `visit` for each ";"-separated entry; a ";" at the end adds none.
// Stops when `visit` returns true and reports whether it did.
template <typename Visit>
bool for_each_entry(std::string_view list, Visit visit) {
    while (!list.empty()) {
        std::size_t semicolon = list.find(';');
        if (visit(list.substr(0, semicolon)))
            return true;
        if (semicolon == std::string_view::npos)
            break;
        list.remove_prefix(semicolon + 1);
    }
    return false;
}

FileSpecParts split_file_spec(std::string_view fileSpec) {
    FileSpecParts parts;
    std::string_view rest = fileSpec.substr(0, fileSpec.find(';'));
    std::size_t colon = rest.find(':');
    if (colon != std::string_view::npos) {
        parts.drive = rest.substr(0, colon);
        rest.remove_prefix(colon + 1);
    }
    if (rest.empty())
        return parts;
    if (is_separator(rest.back())) {
        parts.directory = rest;
        return parts;
    }
    // Both separators mark directories, so the extension is looked for after
    // whichever comes last.
    std::size_t base = last_separator(rest);
    std::size_t point = rest.rfind('.');
    if (point != std::string_view::npos && (base == std::string_view::npos || point > base)) {
        parts.extension = rest.substr(point + 1);
        rest = rest.substr(0, point);
    }
    std::size_t end = last_separator(rest);
    if (end == std::string_view::npos)
        end = rest.rfind(']');
    if (end == std::string_view::npos) {
        parts.name = rest;
        return parts;
    }
    parts.name = rest.substr(end + 1);
    std::string_view directory = rest.substr(0, end + 1);
    if (directory.find('[') == std::string_view::npos)
        parts.directory = directory;
    return parts;
}

bool complete(const FileSpecParts& p) {
    return !p.drive.empty() && !p.directory.empty() && !p.name.empty() && !p.extension.empty();
}

void fill_missing(PathText& part, const PathText& from) {
    if (part.empty())
        part = from.view();
}

void fill_missing(FileSpecParts& parts, const FileSpecParts& from) {
    fill_missing(parts.drive, from.drive);
    fill_missing(parts.directory, from.directory);
    fill_missing(parts.name, from.name);
    fill_missing(parts.extension, from.extension);
}

// Appends `s` whole; false when it does not fit.
bool append_whole(PathText& text, std::string_view s) {
    if (s.size() > PathText::CAPACITY - text.size())
        return false;
    text.append(s);
    return true;
}

// On success `path` becomes the name as it is on disk.
std::int16_t file_exists(PathText& path) {
    // No drive letters here: a path on a drive names no existing file.
    if (path.size() >= 2 && path.text[1] == ':')
        return LOCATE_MISSING;
    std::string real = existing_path(path.c_str());
    if (real.empty() || real.size() > PathText::CAPACITY)
        return LOCATE_MISSING;
    path = real;
    return LOCATE_FOUND;
}

// Tests the candidate built so far, with "/" for every "\\". A candidate
// that was cut could name some other file: it is not asked.
std::int16_t test_candidate(LocateRun& run, bool fits) {
    for (char* s = run.candidate.data(); *s != '\0'; ++s) {
        if (*s == '\\')
            *s = '/';
    }
    return note_tried(run, fits ? file_exists(run.candidate) : LOCATE_MISSING, !fits);
}

std::int16_t build_candidate(LocateRun& run, const FileSpecParts& p) {
    PathText& c = run.candidate;
    c.clear();
    if (p.name.empty() && p.extension.empty())
        return note_tried(run, LOCATE_NOTHING, false);
    bool fits = append_whole(c, p.drive.empty() ? run.currentDrive.view() : p.drive.view());
    if (!c.empty())
        fits = fits && append_whole(c, ":");
    if (p.directory.empty()) {
        fits = fits && append_whole(c, run.currentDir.view());
    } else {
        if (!is_separator(p.directory.text[0]))
            fits = fits && append_whole(c, run.currentDir.view());
        fits = fits && append_whole(c, p.directory.view());
    }
    fits = fits && append_whole(c, p.name.view());
    if (!p.extension.empty())
        fits = fits && append_whole(c, ".") && append_whole(c, p.extension.view());
    return test_candidate(run, fits);
}

// A colon is an ordinary character of a name here, so a name with a colon
// that names no variable is first tried as written, under the current
// directory unless it starts with a separator. A name that could only be a
// directory is not tried.
std::int16_t search_as_written(LocateRun& run, std::string_view fileSpec) {
    start_step(run, CandidateSource::AS_WRITTEN);
    std::string_view name = fileSpec.substr(0, fileSpec.find(';'));
    if (name.empty() || is_separator(name.back()))
        return LOCATE_MISSING;
    PathText& c = run.candidate;
    c.clear();
    bool fits = is_separator(name.front()) || append_whole(c, run.currentDir.view());
    return test_candidate(run, fits && append_whole(c, name));
}

// Directories are written without a final separator here, so an entry of a
// variable's value that names an existing directory is that directory, not
// a directory and a name. Any other entry is split as it stands.
FileSpecParts split_entry(std::string_view entry, bool fromValue, bool& namesDirectory) {
    namesDirectory = false;
    if (fromValue && !entry.empty() && !is_separator(entry.back())) {
        std::string real = existing_path(PathText(entry).c_str());
        if (!real.empty() && real.size() < PathText::CAPACITY && directory_exists(real.c_str())) {
            namesDirectory = true;
            FileSpecParts parts;
            parts.directory = real;
            parts.directory.append("/");
            return parts;
        }
    }
    return split_file_spec(entry);
}

// Fills the parts the user's text leaves missing from `entry`, then from
// the default, and tests the candidate.
std::int16_t try_entry(LocateRun& run, const FileSpecParts& fileSpec, const FileSpecParts& entry,
                       const FileSpecParts& defaults) {
    FileSpecParts parts = fileSpec;
    fill_missing(parts, entry);
    fill_missing(parts, defaults);
    return build_candidate(run, parts);
}

// `fromValue` tells whether the list is a variable's value or the name of
// a variable without one.
std::int16_t search_list(LocateRun& run, std::string_view fileSpec, std::string_view list,
                         bool fromValue, std::string_view defaultSpec) {
    FileSpecParts parts = split_file_spec(fileSpec);
    if (complete(parts))
        return build_candidate(run, parts);
    FileSpecParts defaults = split_file_spec(defaultSpec);
    for_each_entry(list, [&](std::string_view entry) {
        FileSpecParts entryParts = split_entry(entry, fromValue, run.place.entryIsDirectory);
        if (run.trail != nullptr && fromValue)
            run.place.entry = entry;
        return try_entry(run, parts, entryParts, defaults) == LOCATE_FOUND;
    });
    return run.result;
}

// The current directory is one entry whose parts are known already, so a
// directory name holding ":" or ";" is not taken apart.
std::int16_t search_current_directory(LocateRun& run, std::string_view fileSpec,
                                      std::string_view defaultSpec) {
    start_step(run, CandidateSource::CURRENT_DIRECTORY);
    FileSpecParts parts = split_file_spec(fileSpec);
    if (complete(parts))
        return build_candidate(run, parts);
    FileSpecParts here;
    here.drive = run.currentDrive.view();
    here.directory = run.currentDir.view();
    return try_entry(run, parts, here, split_file_spec(defaultSpec));
}

// A variable without a value stands for itself as a literal entry.
std::int16_t search_variables(LocateRun& run, std::string_view fileSpec, std::string_view names,
                              std::string_view defaultSpec) {
    for_each_entry(names, [&](std::string_view name) {
        if (name.empty())
            return false;
        PathText variable(name);
        FixedText<VARIABLE_AREA> value;
        lookup_variable(value.data(), variable.c_str(), VARIABLE_AREA);
        std::string_view list = value.empty() ? name : value.view();
        start_step(run,
                   value.empty() ? CandidateSource::VARIABLE_NAME : CandidateSource::LIST_ENTRY,
                   name);
        return search_list(run, fileSpec, list, !value.empty(), defaultSpec) == LOCATE_FOUND;
    });
    return run.result;
}

}  // namespace

void set_variable_lookup(VariableLookup lookup) {
    state.lookup = lookup;
}

std::int16_t lookup_variable(char* result, const char* name, std::int16_t size) {
    if (state.lookup != nullptr)
        return state.lookup(result, name, size);
    const char* value = std::getenv(name);
    if (result != nullptr && size > 0) {
        std::string_view v = value == nullptr ? std::string_view() : std::string_view(value);
        std::size_t n = v.size() < static_cast<std::size_t>(size - 1) ? v.size() : size - 1;
        v.copy(result, n);
        result[n] = '\0';
    }
    return value == nullptr ? LOOKUP_NOT_FOUND : LOOKUP_FOUND;
}

std::int16_t locate_file(int* handle, char* resultPath, std::size_t resultSize,
                         const char* userSpec, const char* variableName, const char* defaultSpec,
                         std::int16_t flags, LocateTrail* trail) {
    (void)flags;  // every caller asks only whether the file exists
    if (handle != nullptr)
        *handle = -1;
    LocateRun run;
    run.trail = trail;
    // There are no drives here: the current directory is all directory.
    run.currentDir = current_directory();

    std::string_view caller = variableName == nullptr ? "" : variableName;
    PathText fileSpec(userSpec == nullptr ? "" : userSpec);
    NameList names(caller);
    bool variableForm = false;
    std::size_t colon = fileSpec.view().find(':');
    if (colon != std::string_view::npos) {
        PathText variable(fileSpec.view().substr(0, colon));
        for (char* s = variable.data(); *s != '\0'; ++s) {
            *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
        }
        if (lookup_variable(nullptr, variable.c_str(), 0) == LOOKUP_FOUND) {
            variableForm = true;
            names = variable.view();
            if (!caller.empty()) {
                names.append(";");
                names.append(caller);
            }
            fileSpec = PathText(fileSpec.view().substr(colon + 1));
        }
    }

    std::string_view defaults = defaultSpec == nullptr ? "" : defaultSpec;
    if (variableForm) {
        if (search_variables(run, fileSpec.view(), names.view(), defaults) != LOCATE_FOUND) {
            search_current_directory(run, fileSpec.view(), defaults);
        }
    } else if ((colon == std::string_view::npos ||
                search_as_written(run, fileSpec.view()) != LOCATE_FOUND) &&
               search_current_directory(run, fileSpec.view(), defaults) != LOCATE_FOUND) {
        search_variables(run, fileSpec.view(), names.view(), defaults);
    }

    std::int16_t result = run.result;
    if (resultPath != nullptr && resultSize > 0) {
        std::string_view out = run.candidate.view();
        std::size_t n = out.size() < resultSize - 1 ? out.size() : resultSize - 1;
        // A found path that does not fit the caller's area would name another file.
        if (n < out.size() && result == LOCATE_FOUND)
            result = LOCATE_MISSING;
        out.copy(resultPath, n);
        resultPath[n] = '\0';
    }
    return result;
}

}  // namespace penspool
