/*
 * Runs the file locator against real files in a temporary tree and checks the path it reports, its
 * result and the order in which it tests candidates. The fixture works in a subdirectory of that
 * tree and unsets the variables that could steer a search. Tables describe paths with
 * placeholders, which are expanded once the tree's location is known. The later tests cover names
 * that differ in case, drive letters, texts too long for their areas, an installed lookup routine
 * and the plain environment lookup.
 */
#include "support/locator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/fixed_text.h"
#include "testing/program_state.h"
#include "testing/scoped_temp_dir.h"

namespace penspool {
namespace {

namespace fs = std::filesystem;

// Sets or removes environment variables for one test and puts them back.
class EnvironmentGuard {
  public:
    void set(const std::string& name, const std::optional<std::string>& value) {
        // Only the first change of a name saves its value. A second set of the same name would
        // otherwise save the test's own value, and the destructor would restore that.
        if (saved_.find(name) == saved_.end()) {
            const char* old = std::getenv(name.c_str());
            // The text is copied at once, because the pointer from getenv may not stay valid after
            // setenv. An unset variable is saved as nullopt, which keeps it apart from one set to
            // an empty text.
            saved_[name] = old == nullptr ? std::nullopt : std::optional<std::string>(old);
        }
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    // Restoring happens at the end of the guard's scope, so a guard declared inside a loop undoes
    // one case before the next begins.
    ~EnvironmentGuard() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
    // again. `from` must not be empty: it would match at every position and the loop would not
    // end.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

class LocatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_program_state();
        // A fatal failure in SetUp keeps the test body from running, so no test creates or removes
        // files relative to an empty root.
        ASSERT_FALSE(temp.path.empty());
        root = temp.path;
        fs::create_directories(root / "cwd");
        here.emplace((root / "cwd").string());
        // JOB, C and PLOTS serve as prefixes in the cases. If the surrounding environment defined
        // C, for example, "C:\X\PART1.PLT" would be taken as the VAR:name form and not as a path
        // on a drive.
        for (const char* name : {"DW_PLTFILES", "DW_PLTR", "JOB", "C", "PLOTS"}) {
            env.set(name, std::nullopt);
        }
    }
    void TearDown() override {
        here.reset();
        reset_program_state();
    }
    // "{T}" stands for the test's root directory, "{CWD}" for the current one.
    std::string expand(const std::string& text) const {
        // "{CWD}" has to be replaced first, since its replacement contains "{T}" for the outer
        // call to expand. It also brings its own final slash, which "{T}" does not:
        // "{CWD}PART1.000" becomes the root followed by "/cwd/PART1.000".
        return replace_all(replace_all(text, "{CWD}", "{T}/cwd/"), "{T}", root.string());
    }
    // Empties the test's tree, the current directory included: directories
    // left by one case would change what the next one's entries name.
    void clear_tree() const {
        for (const fs::path& top : {root, root / "cwd"}) {
            for (const fs::directory_entry& e : fs::directory_iterator(top)) {
                // The "cwd" directory itself stays because the test is working in it; the second
                // round of the outer loop removes what it contains.
                if (e.path() != root / "cwd")
                    fs::remove_all(e.path());
            }
        }
    }
    static void make_file(const std::string& path) {
        // Missing parent directories are made as well, so a candidate can be put on disk without
        // preparing its tree. They remain when only the file is removed later.
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "x";
    }
    struct Located {
        std::int16_t result;
        std::string path;
    };
    static Located locate(const std::string& fileSpec, const char* variable, const char* defaults,
                          LocateTrail* trail = nullptr) {
        FixedText<PATH_AREA> path;
        // Starts as something other than -1, so the check below proves that locate_file wrote to
        // it.
        int handle = 7;
        std::int16_t result = locate_file(&handle, path.data(), sizeof path.text, fileSpec.c_str(),
                                          variable, defaults, 0, trail);
        EXPECT_EQ(handle, -1);
        return {result, path.c_str()};
    }

    // Declared ahead of `here` and `env`, and therefore destroyed after both.
    ScopedTempDir temp{"locator"};
    // Optional because the directory it is given exists only after SetUp has made it, and so that
    // TearDown can end it early.
    std::optional<ScopedCurrentDirectory> here;
    fs::path root;
    EnvironmentGuard env;
};

// Each row lists the candidates in the order they must be tested. With none
// on disk the last is reported; with candidates k.. on disk, candidate k is
// found, which shows that every candidate is tried and in this order.
TEST_F(LocatorTest, CandidatesAreTestedInOrder) {
    struct Case {
        const char* label;
        std::string fileSpec;
        const char* variable;
        // Consulted last, for parts that neither the user's text nor the entry supplies. With the
        // entry "{T}/cfg/HP.PLT" nothing is taken from "plotter.plt"; with "{T}/plots", where no
        // such directory exists, only the extension is, which gives "{T}/plots.plt".
        const char* defaults;
        std::vector<std::pair<std::string, std::string>> environment;
        // One element for each test made, not for each distinct path. With DW_PLTFILES undefined,
        // its name becomes an entry that has no directory, so "PART1" gives "{CWD}PART1.000" in
        // the current-directory step and the same path again in the variable step.
        std::vector<std::string> candidates;
        // An entry without a final separator counts as a directory only if one exists, so the rows
        // that rely on this have it made beforehand.
        std::vector<std::string> directories = {};  ///< made before the search
    };
    // Both entries end with a separator and so are directories by their spelling, whether or not
    // they exist.
    const std::vector<std::pair<std::string, std::string>> plotFiles = {
        {"DW_PLTFILES", "{T}/plots/;{T}/archive/"}};
    // Two traces help in reading the rows. "A:PART1" has a colon but A is no variable, so it is
    // tried whole as "{CWD}A:PART1" without the default extension; then it splits into drive A and
    // name PART1, and each directory is placed behind the drive, as in "A:{CWD}PART1.000".
    // "C:\X\PART1.PLT" already has all four parts, so the variable step builds a single candidate
    // and does not walk the two entries: three candidates in all, one for each step.
    const std::vector<Case> cases = {
        {"name only",
         "PART1",
         "DW_PLTFILES",
         ".000",
         plotFiles,
         {"{CWD}PART1.000", "{T}/plots/PART1.000", "{T}/archive/PART1.000"}},
        {"name and extension",
         "PART1.PLT",
         "DW_PLTFILES",
         ".000",
         plotFiles,
         {"{CWD}PART1.PLT", "{T}/plots/PART1.PLT", "{T}/archive/PART1.PLT"}},
        {"relative directory stays under the current one",
         "SUB\\PART1",
         "DW_PLTFILES",
         ".000",
         plotFiles,
         {"{CWD}SUB/PART1.000", "{CWD}SUB/PART1.000", "{CWD}SUB/PART1.000"}},
        {"point in a directory starts no extension",
         "SUB.D/PART1",
         "DW_PLTFILES",
         ".000",
         plotFiles,
         {"{CWD}SUB.D/PART1.000", "{CWD}SUB.D/PART1.000", "{CWD}SUB.D/PART1.000"}},
        {"absolute directory with backslashes",
         "{T}\\tmp\\PART1",
         "DW_PLTFILES",
         ".000",
         plotFiles,
         {"{T}/tmp/PART1.000", "{T}/tmp/PART1.000", "{T}/tmp/PART1.000"}},
        {"drive letter",
         "A:PART1",
         "DW_PLTFILES",
         ".000",
         plotFiles,
         {"{CWD}A:PART1", "A:{CWD}PART1.000", "A:{T}/plots/PART1.000", "A:{T}/archive/PART1.000"}},
        {"all four parts give one candidate per step",
         "C:\\X\\PART1.PLT",
         "DW_PLTFILES",
         ".000",
         plotFiles,
         {"{CWD}C:/X/PART1.PLT", "C:/X/PART1.PLT", "C:/X/PART1.PLT"}},
        {"variable form searches the variable first",
         "JOB:PART1",
         "DW_PLTFILES",
         ".000",
         {{"DW_PLTFILES", "{T}/plots/;{T}/archive/"}, {"JOB", "{T}/job/"}},
         {"{T}/job/PART1.000", "{T}/plots/PART1.000", "{T}/archive/PART1.000", "{CWD}PART1.000"}},
        {"variable form keeps the name's case",
         "job:Part1",
         "",
         ".000",
         {{"JOB", "{T}/job/"}},
         {"{T}/job/Part1.000", "{CWD}Part1.000"}},
        {"variable named like a drive",
         "c:X.PLT",
         "DW_PLTFILES",
         ".000",
         {{"DW_PLTFILES", "{T}/plots/"}, {"C", "{T}/c/"}},
         {"{T}/c/X.PLT", "{T}/plots/X.PLT", "{CWD}X.PLT"}},
        {"undefined prefix is a drive",
         "PLOTS:PART1",
         "",
         ".000",
         {},
         {"{CWD}PLOTS:PART1", "PLOTS:{CWD}PART1.000"}},
        {"name with a colon is first tried as written",
         "12:30.plt",
         "DW_PLTFILES",
         ".000",
         plotFiles,
         {"{CWD}12:30.plt", "12:{CWD}30.plt", "12:{T}/plots/30.plt", "12:{T}/archive/30.plt"}},
        {"name with a colon below a directory",
         "sub\\12:30.plt",
         "",
         ".000",
         {},
         {"{CWD}sub/12:30.plt", "sub/12:{CWD}30.plt"}},
        {"configuration file through a directory",
         "",
         "DW_PLTR",
         "plotter.plt",
         {{"DW_PLTR", "{T}/cfg/"}},
         {"{CWD}plotter.plt", "{T}/cfg/plotter.plt"}},
        {"configuration file named by the variable",
         "",
         "DW_PLTR",
         "plotter.plt",
         {{"DW_PLTR", "{T}/cfg/HP.PLT"}},
         {"{CWD}plotter.plt", "{T}/cfg/HP.PLT"}},
        {"undefined configuration variable is a literal name",
         "",
         "DW_PLTR",
         "plotter.plt",
         {},
         {"{CWD}plotter.plt", "{CWD}DW_PLTR.plt"}},
        {"undefined plot-file variable repeats the current directory",
         "PART1",
         "DW_PLTFILES",
         ".000",
         {},
         {"{CWD}PART1.000", "{CWD}PART1.000"}},
        {"entry that is no directory names a file",
         "PART1",
         "DW_PLTFILES",
         ".000",
         {{"DW_PLTFILES", "{T}/plots"}},
         {"{CWD}PART1.000", "{T}/PART1.000"}},
        {"entry that is no directory supplies the name",
         "",
         "DW_PLTR",
         "plotter.plt",
         {{"DW_PLTR", "{T}/plots"}},
         {"{CWD}plotter.plt", "{T}/plots.plt"}},
        {"directories named without final separator",
         "PART1",
         "DW_PLTFILES",
         ".000",
         {{"DW_PLTFILES", "{T}/plots;{T}\\archive"}},
         {"{CWD}PART1.000", "{T}/plots/PART1.000", "{T}/archive/PART1.000"},
         {"{T}/plots", "{T}/archive"}},
        {"configuration directory without final slash",
         "",
         "DW_PLTR",
         "plotter.plt",
         {{"DW_PLTR", "{T}/cfg"}},
         {"{CWD}plotter.plt", "{T}/cfg/plotter.plt"},
         {"{T}/cfg"}},
        {"relative directory entry",
         "PART1",
         "DW_PLTFILES",
         ".000",
         {{"DW_PLTFILES", "plots"}},
         {"{CWD}PART1.000", "{CWD}plots/PART1.000"},
         {"{CWD}plots"}},
        {"directory entry differing in case",
         "PART1",
         "DW_PLTFILES",
         ".000",
         {{"DW_PLTFILES", "{T}/PLOTS"}},
         {"{CWD}PART1.000", "{T}/plots/PART1.000"},
         {"{T}/plots"}},
        {"variable form through a directory without final slash",
         "JOB:PART1",
         "",
         ".000",
         {{"JOB", "{T}/job"}},
         {"{T}/job/PART1.000", "{CWD}PART1.000"},
         {"{T}/job"}},
        {"undefined variable named like a directory is still a name",
         "PART1",
         "DW_PLTFILES",
         ".000",
         {},
         {"{CWD}PART1.000", "{CWD}PART1.000"},
         {"{CWD}DW_PLTFILES"}},
        {"empty entry uses the current directory",
         "PART1",
         "DW_PLTFILES",
         ".000",
         {{"DW_PLTFILES", "{T}/a/;;{T}/b/"}},
         {"{CWD}PART1.000", "{T}/a/PART1.000", "{CWD}PART1.000", "{T}/b/PART1.000"}},
        {"final semicolon adds no entry",
         "PART1",
         "DW_PLTFILES",
         ".000",
         {{"DW_PLTFILES", "{T}/a/;"}},
         {"{CWD}PART1.000", "{T}/a/PART1.000"}},
        {"semicolon ends the file name",
         "A.PLT;B.PLT",
         "DW_PLTFILES",
         ".000",
         plotFiles,
         {"{CWD}A.PLT", "{T}/plots/A.PLT", "{T}/archive/A.PLT"}},
        {"no variable: only the current directory", "PART1", "", ".000", {}, {"{CWD}PART1.000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clear_tree();
        for (const std::string& directory : c.directories)
            fs::create_directories(expand(directory));
        // Lives for one row only: at its end the variables return to the unset state that SetUp
        // left.
        EnvironmentGuard local;
        for (const auto& [name, value] : c.environment) local.set(name, expand(value));
        std::vector<std::string> candidates;
        for (const std::string& candidate : c.candidates) candidates.push_back(expand(candidate));
        std::string fileSpec = expand(c.fileSpec);

        LocateTrail trail;
        // No candidate is on disk yet, so the search has to run through its whole list and the
        // trail shows all of it.
        Located none = locate(fileSpec, c.variable, c.defaults, &trail);
        EXPECT_EQ(none.result, LOCATE_MISSING);
        // A search without success hands back the last candidate it built.
        EXPECT_EQ(none.path, candidates.back());
        std::vector<std::string> tried;
        for (const TriedCandidate& t : trail.tried) {
            tried.push_back(t.path);
            EXPECT_EQ(t.result, LOCATE_MISSING) << t.path;
        }
        EXPECT_EQ(tried, candidates) << "the trail lists every candidate tested";

        for (std::size_t k = 0; k < candidates.size(); ++k) {
            // A candidate on a drive cannot be put on disk; only those
            // start with something other than "/".
            if (candidates[k][0] != '/')
                continue;
            SCOPED_TRACE("on disk from candidate " + std::to_string(k));
            // A set, because a path listed twice is still only one file to create and remove.
            std::set<std::string> present(candidates.begin() + static_cast<long>(k),
                                          candidates.end());
            for (const std::string& path : present) {
                if (path[0] == '/')
                    make_file(path);
            }
            // The expected path is not simply candidate k, since the same path may occur earlier
            // in the list. With the value "{T}/a/;;{T}/b/" candidates 0 and 2 are both
            // "{CWD}PART1.000"; for k = 1 that file is on disk because of candidate 2, and the
            // search already finds it as candidate 0.
            std::string expected;
            for (const std::string& candidate : candidates) {
                if (present.count(candidate) != 0) {
                    expected = candidate;
                    break;
                }
            }
            Located found = locate(fileSpec, c.variable, c.defaults);
            EXPECT_EQ(found.result, LOCATE_FOUND);
            EXPECT_EQ(found.path, expected);
            // Paths on a drive were not created; remove returns false for them and does not throw.
            // Directories left behind stay until the next row clears the tree.
            for (const std::string& path : present) fs::remove(path);
        }
    }
}

// The trail tells where each candidate came from: the current directory, an
// entry of the value (and whether it names a directory), or the variable's
// own name when it has no value; it ends with the candidate found.
TEST_F(LocatorTest, TrailNamesWhereEachCandidateCameFrom) {
    using S = CandidateSource;
    struct Tried {
        S source;
        std::string variable;
        // Empty for a VARIABLE_NAME candidate, as the locator records an entry only when it comes
        // from a variable's value.
        std::string entry;
        bool entryIsDirectory;
        std::string path;
        std::int16_t result;
    };
    struct Case {
        const char* label;
        std::string fileSpec;
        // With nullopt the variable is unset, which makes the locator use its name as the entry.
        std::optional<std::string> value;  ///< of DW_PLTR
        std::vector<std::string> files;    ///< made before the search
        std::vector<Tried> tried;
    };
    // In the second row "{T}/cfg" exists because its file was made, so it is flagged as a
    // directory. "{T}/nowhere/" ends with a separator and is split without asking the disk, so its
    // flag stays false. "{T}/more/" also holds the file but is missing from the trail, as the
    // search ended before it. In the third row the last two paths are equal: the variable's name
    // supplies no directory, and the current one is used again.
    const std::vector<Case> cases = {
        {"no value: the name stands as the entry",
         "",
         std::nullopt,
         {},
         {{S::CURRENT_DIRECTORY, "", "", false, "{CWD}plotter.plt", LOCATE_MISSING},
          {S::VARIABLE_NAME, "DW_PLTR", "", false, "{CWD}DW_PLTR.plt", LOCATE_MISSING}}},
        {"entries in order, a directory named as one, the first found ends it",
         "",
         "{T}/nowhere/;{T}/cfg;{T}/more/",
         {"{T}/cfg/plotter.plt", "{T}/more/plotter.plt"},
         {{S::CURRENT_DIRECTORY, "", "", false, "{CWD}plotter.plt", LOCATE_MISSING},
          {S::LIST_ENTRY, "DW_PLTR", "{T}/nowhere/", false, "{T}/nowhere/plotter.plt",
           LOCATE_MISSING},
          {S::LIST_ENTRY, "DW_PLTR", "{T}/cfg", true, "{T}/cfg/plotter.plt", LOCATE_FOUND}}},
        {"a name with a colon is tried as written first",
         "12:30.plt",
         std::nullopt,
         {},
         {{S::AS_WRITTEN, "", "", false, "{CWD}12:30.plt", LOCATE_MISSING},
          {S::CURRENT_DIRECTORY, "", "", false, "12:{CWD}30.plt", LOCATE_MISSING},
          {S::VARIABLE_NAME, "DW_PLTR", "", false, "12:{CWD}30.plt", LOCATE_MISSING}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clear_tree();
        for (const std::string& file : c.files) make_file(expand(file));
        EnvironmentGuard local;
        local.set("DW_PLTR", c.value ? std::optional<std::string>(expand(*c.value)) : std::nullopt);
        LocateTrail trail;
        locate(expand(c.fileSpec), "DW_PLTR", "plotter.plt", &trail);
        // Has to be fatal: the loop below indexes both lists by the expected count and would run
        // past the end of a shorter trail.
        ASSERT_EQ(trail.tried.size(), c.tried.size());
        for (std::size_t i = 0; i < c.tried.size(); ++i) {
            SCOPED_TRACE("candidate " + std::to_string(i));
            const TriedCandidate& got = trail.tried[i];
            const Tried& want = c.tried[i];
            EXPECT_EQ(got.source, want.source);
            EXPECT_EQ(got.variable, want.variable);
            // The expected entry is expanded but otherwise kept as written, since the trail holds
            // the entry as it stands in the value, without an added slash.
            EXPECT_EQ(got.entry, expand(want.entry));
            EXPECT_EQ(got.entryIsDirectory, want.entryIsDirectory);
            EXPECT_EQ(got.path, expand(want.path));
            EXPECT_EQ(got.result, want.result);
            EXPECT_FALSE(got.tooLong);
        }
    }
}

TEST_F(LocatorTest, NothingToLookForGivesNoCandidate) {
    struct Case {
        const char* label;
        const char* fileSpec;
        // Left empty in these rows because an extension alone is enough for a candidate to be
        // built.
        const char* defaults;
    };
    // None of the rows yields a name or an extension: "SUB\" is all directory, and ";PART1" is cut
    // at the semicolon, which leaves nothing before it.
    const Case cases[] = {
        {"empty name and default", "", ""},
        {"directory only", "SUB\\", ""},
        {"semicolon first", ";PART1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Located r = locate(c.fileSpec, "", c.defaults);
        EXPECT_EQ(r.result, LOCATE_NOTHING);
        // The candidate is cleared before its parts are checked, so no earlier text can appear
        // here.
        EXPECT_EQ(r.path, "");
    }
}

TEST_F(LocatorTest, NameDifferingInCaseIsFoundWithItsRealName) {
    make_file(expand("{CWD}part1.plt"));
    // The candidate built is "{CWD}PART1.PLT", but the path handed back is spelled as the file is
    // on disk.
    Located r = locate("PART1", "DW_PLTFILES", ".PLT");
    EXPECT_EQ(r.result, LOCATE_FOUND);
    EXPECT_EQ(r.path, expand("{CWD}part1.plt"));
}

TEST_F(LocatorTest, DirectoryCountsAsFound) {
    // The locator asks only whether the candidate exists and not what it is, so a caller cannot
    // take LOCATE_FOUND to mean a regular file.
    fs::create_directories(expand("{CWD}PART1.000"));
    Located r = locate("PART1", "", ".000");
    EXPECT_EQ(r.result, LOCATE_FOUND);
    EXPECT_EQ(r.path, expand("{CWD}PART1.000"));
}

TEST_F(LocatorTest, VariableFormWinsOverAFileNamedWithTheColon) {
    env.set("JOB", expand("{T}/job/"));
    // This file would match the text as written, but that step is skipped once JOB proves to be a
    // variable. The search tries "{T}/job/PART1.000" and then "{CWD}PART1.000", and the second is
    // reported as missing.
    make_file(expand("{CWD}JOB:PART1"));
    Located r = locate("JOB:PART1", "", ".000");
    EXPECT_EQ(r.result, LOCATE_MISSING);
    EXPECT_EQ(r.path, expand("{CWD}PART1.000"));
}

TEST_F(LocatorTest, CandidateOnDriveLetterIsNeverAskedOfFileSystem) {
    // "A:/.../PART1.000" is also a relative path below the current directory;
    // it exists there, yet a drive letter names no file.
    std::string onDrive = expand("A:{CWD}PART1.000");
    make_file(expand("{CWD}") + onDrive);
    // Two candidates are built: "{CWD}A:PART1", which is not on disk, and "A:{CWD}PART1.000",
    // which is refused because its second character is a colon.
    Located r = locate("A:PART1", "", ".000");
    EXPECT_EQ(r.result, LOCATE_MISSING);
    EXPECT_EQ(r.path, onDrive);
}

TEST_F(LocatorTest, VariableValueIsCutAt511Characters) {
    // Written without a final separator, so that losing one character changes which directory the
    // entry names.
    std::string wanted = expand("{T}/bc");
    make_file(wanted + "/PART1.000");
    for (int extra : {0, 1}) {
        SCOPED_TRACE(extra == 0 ? "list fits" : "list one over");
        // The 9 counts the characters of "/nowhere/" and the 1 is the semicolon. If `wanted` has
        // 20 characters, 481 letters are added, and 9 + 481 + 1 + 20 = 511, the most a 512-byte
        // area holds beside its terminator. `wanted` may have at most 501 characters; beyond that
        // the unsigned subtraction would wrap.
        std::string filler = "/nowhere/" + std::string(511 - 1 - wanted.size() - 9 + extra, 'f');
        std::string list = filler + ";" + wanted;
        ASSERT_EQ(list.size(), 511u + extra);
        env.set("DW_PLTFILES", list);
        Located r = locate("PART1", "DW_PLTFILES", ".000");
        if (extra == 0) {
            EXPECT_EQ(r.result, LOCATE_FOUND);
            EXPECT_EQ(r.path, wanted + "/PART1.000");
        } else {
            // The entry lost its last character and names no directory now,
            // so it is read as the file "b" in the parent directory.
            EXPECT_EQ(r.result, LOCATE_MISSING);
            EXPECT_EQ(r.path, expand("{T}/PART1.000"));
        }
    }
}

TEST_F(LocatorTest, OverlongTextsAreCutSafely) {
    // Present so that a cut text which wrongly led to this file would show as found; the check
    // with the small area at the end needs it too.
    make_file(expand("{CWD}PART1.000"));
    std::string longName(3 * PATH_AREA, 'x');
    // The value is cut to 511 characters and loses its final "/". It is then read as a name, which
    // the user's own name overrides, so it contributes nothing to the candidates.
    env.set("DW_PLTFILES", std::string(2000, 'd') + "/");

    struct Case {
        const char* label;
        std::string fileSpec;
    };
    // For the directory and the prefix, the cut also removes the "/PART1" or ":PART1" behind the
    // long part, so both are searched as one long name. What is left of each text leaves no room
    // for the current directory in front of it.
    const Case cases[] = {
        {"long name", longName},
        {"long directory", longName + "/PART1"},
        {"long variable prefix", longName + ":PART1"},
        {"long extension", "PART1." + longName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LocateTrail trail;
        Located r = locate(c.fileSpec, "DW_PLTFILES", ".000", &trail);
        EXPECT_EQ(r.result, LOCATE_MISSING);
        EXPECT_LT(r.path.size(), PATH_AREA);
        EXPECT_TRUE(std::any_of(trail.tried.begin(), trail.tried.end(),
                                [](const TriedCandidate& t) { return t.tooLong; }))
            << "the trail tells which candidate could not be asked";
    }

    // A found path that does not fit the caller's area is not reported found.
    char small[8];
    // The file name alone has 9 characters and the area holds 7, so the file is found but its path
    // is cut, and the result turns into LOCATE_MISSING.
    EXPECT_EQ(locate_file(nullptr, small, sizeof small, "PART1", "", ".000", 0), LOCATE_MISSING);
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
}

std::int16_t fake_lookup(char* result, const char* name, std::int16_t size) {
    // Knows only JOB. For other names it still empties the area, because lookup_variable passes
    // its caller's area on as it is and a caller reads the value from there.
    if (std::strcmp(name, "JOB") != 0) {
        if (result != nullptr && size > 0)
            result[0] = '\0';
        return LOOKUP_NOT_FOUND;
    }
    if (result != nullptr && size > 0) {
        // The variable must be set before this runs, since the text is built from the pointer
        // getenv returns without a null check.
        FixedText<VARIABLE_AREA> value(std::getenv("PENSPOOL_TEST_JOB_VALUE"));
        std::strncpy(result, value.c_str(), static_cast<std::size_t>(size - 1));
        result[size - 1] = '\0';
    }
    return LOOKUP_FOUND;
}

TEST_F(LocatorTest, InstalledLookupAnswersEveryVariable) {
    // The value is kept under a different name and JOB itself stays unset, so a file found through
    // "JOB:" can only come from the installed routine.
    env.set("PENSPOOL_TEST_JOB_VALUE", expand("{T}/job/"));
    make_file(expand("{T}/job/PART1.000"));
    set_variable_lookup(fake_lookup);
    Located r = locate("JOB:PART1", "", ".000");
    EXPECT_EQ(r.result, LOCATE_FOUND);
    EXPECT_EQ(r.path, expand("{T}/job/PART1.000"));
    // HOME is normally set in the environment; not finding it shows that the installed routine
    // replaces the environment and is not merely asked first.
    EXPECT_EQ(lookup_variable(nullptr, "HOME", 0), LOOKUP_NOT_FOUND);

    set_variable_lookup(nullptr);
    // With the environment asked again JOB is undefined, so the prefix is treated as a drive and
    // neither "{CWD}JOB:PART1" nor "JOB:{CWD}PART1.000" exists.
    EXPECT_EQ(locate("JOB:PART1", "", ".000").result, LOCATE_MISSING);
}

TEST_F(LocatorTest, EnvironmentLookupFollowsTheContract) {
    env.set("PENSPOOL_TEST_VALUE", "abcdef");
    env.set("PENSPOOL_TEST_EMPTY", "");
    struct Case {
        const char* name;
        std::int16_t size;
        std::int16_t result;
        const char* value;
    };
    // The result tells whether the variable is defined, not whether any text was copied. Size 4
    // leaves room for "abc", size 1 only for the terminator, and both still report LOOKUP_FOUND,
    // as does a variable set to an empty text.
    const Case cases[] = {
        {"PENSPOOL_TEST_VALUE", 512, LOOKUP_FOUND, "abcdef"},
        {"PENSPOOL_TEST_VALUE", 4, LOOKUP_FOUND, "abc"},
        {"PENSPOOL_TEST_VALUE", 1, LOOKUP_FOUND, ""},
        {"PENSPOOL_TEST_EMPTY", 512, LOOKUP_FOUND, ""},
        {"PENSPOOL_TEST_UNSET", 512, LOOKUP_NOT_FOUND, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.size));
        char area[512];
        // With the area filled beforehand, a missing terminator would let the filler appear in the
        // compared text.
        std::memset(area, '?', sizeof area);
        EXPECT_EQ(lookup_variable(area, c.name, c.size), c.result);
        EXPECT_STREQ(area, c.value);
        // The question without an area must give the same result as the one with it, whatever size
        // the row uses.
        EXPECT_EQ(lookup_variable(nullptr, c.name, 0), c.result);
    }
}

}  // namespace
}  // namespace penspool
