/*
 * Tests the lookup that asks a service first and the environment second, using a fake service
 * whose answer and record of questions sit in one shared object. Each test starts with the fake
 * installed but not present and the variable unset. A table then calls the lookup directly, and
 * the last test runs it through the file locator.
 */
#include "support/host_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/fixed_text.h"
#include "support/locator.h"
#include "testing/program_state.h"
#include "testing/scoped_temp_dir.h"

namespace penspool {
namespace {

// A resident service that answers one variable and records every question.
struct FakeService {
    bool present = false;
    std::string name;
    std::optional<std::string> value;
    std::vector<std::string> asked;
};
FakeService fake;

bool fake_present() {
    return fake.present;
}

// Records the question before deciding on an answer, so a test can tell a silent service from one
// that was not asked. For another name `result` is left alone, which reads as empty because
// host_variable emptied it beforehand.
void fake_lookup(char* result, const char* name, std::int16_t size) {
    fake.asked.emplace_back(name);
    if (fake.value && fake.name == name) {
        // strncpy writes no terminator when the value fills the room, so the last byte is set
        // separately.
        std::strncpy(result, fake.value->c_str(), static_cast<std::size_t>(size - 1));
        result[size - 1] = '\0';
    }
}

const HostService FAKE_SERVICE = {fake_present, fake_lookup};

constexpr const char* VARIABLE = "PENSPOOL_TEST_HOST_VARIABLE";

class HostServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_program_state();
        fake = FakeService{};
        install_host_service(FAKE_SERVICE);
        ::unsetenv(VARIABLE);
    }
    void TearDown() override {
        reset_program_state();
        ::unsetenv(VARIABLE);
    }
};

TEST_F(HostServiceTest, PlatformServiceIsNeverPresent) {
    install_host_service(platform_host_service());
    EXPECT_EQ(input_service_present(), 1);
    // The fake is not installed at this point, so its flag must change nothing until the swap
    // below.
    fake.present = true;
    EXPECT_EQ(input_service_present(), 1);
    EXPECT_EQ(&install_host_service(FAKE_SERVICE), &platform_host_service());
    EXPECT_EQ(input_service_present(), 0);
}

TEST_F(HostServiceTest, ServiceThenEnvironment) {
    const std::string path = "/var/spool/plots/";
    // Longer than the 512-byte area: 511 characters and the terminator are what remains.
    const std::string long600(600, 'v');
    struct Case {
        const char* label;
        bool present;
        std::optional<std::string> service;
        std::optional<std::string> environment;
        // When false, the call passes a null result and size 0, and `value` is not compared.
        bool area;
        std::int16_t result;
        std::string value;
        bool serviceAsked;
    };
    const Case cases[] = {
        {"absent, set to a path", false, std::nullopt, path, true, LOOKUP_FOUND, path, false},
        {"absent, empty value with an area", false, std::nullopt, "", true, LOOKUP_NOT_FOUND, "",
         false},
        {"absent, empty value without an area", false, std::nullopt, "", false, LOOKUP_FOUND, "",
         false},
        {"absent, not set, area left empty", false, std::nullopt, std::nullopt, true,
         LOOKUP_NOT_FOUND, "", false},
        {"absent, not set, no area", false, std::nullopt, std::nullopt, false, LOOKUP_NOT_FOUND, "",
         false},
        {"long value is cut to size - 1", false, std::nullopt, long600, true, LOOKUP_FOUND,
         long600.substr(0, 511), false},
        {"service value wins", true, "/from/service/", path, true, LOOKUP_FOUND, "/from/service/",
         true},
        {"service silent: environment", true, std::nullopt, path, true, LOOKUP_FOUND, path, true},
        {"service silent, not set", true, std::nullopt, std::nullopt, true, LOOKUP_NOT_FOUND, "",
         true},
        {"no area asks only the environment", true, "/from/service/", std::nullopt, false,
         LOOKUP_NOT_FOUND, "", false},
        {"service value is cut to size - 1", true, long600, std::nullopt, true, LOOKUP_FOUND,
         long600.substr(0, 511), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new fake for each row also empties `asked`, so the count checked below belongs to this
        // row alone.
        fake = FakeService{c.present, VARIABLE, c.service, {}};
        if (c.environment) {
            ::setenv(VARIABLE, c.environment->c_str(), 1);
        } else {
            ::unsetenv(VARIABLE);
        }
        char area[VARIABLE_AREA];
        // The filler makes a missing terminator or an area that was not emptied show up in the
        // comparison.
        std::memset(area, '?', sizeof area);
        std::int16_t result = c.area ? host_variable(area, VARIABLE, VARIABLE_AREA)
                                     : host_variable(nullptr, VARIABLE, 0);
        EXPECT_EQ(result, c.result);
        if (c.area) {
            EXPECT_EQ(std::string(area), c.value);
        }
        EXPECT_EQ(fake.asked.size(), c.serviceAsked ? 1u : 0u);
    }
}

TEST_F(HostServiceTest, LocatorAsksTheServiceForEntries) {
    namespace fs = std::filesystem;
    const ScopedTempDir temp("host");
    ASSERT_FALSE(temp.path.empty());
    const fs::path dir = temp.path;
    fs::create_directories(dir / "service");
    std::ofstream(dir / "service" / "PART1.000") << "x";
    // The VAR:name form needs the variable in the environment; its entries
    // then come from the service.
    ::setenv(VARIABLE, "/nowhere/", 1);
    // The final "/" marks the entry as a directory by its spelling alone, so the candidate becomes
    // the service directory followed by PART1.000.
    fake = FakeService{true, VARIABLE, (dir / "service").string() + "/", {}};
    // Without an installed routine the locator reads only the environment and would look under
    // /nowhere/.
    set_variable_lookup(host_variable);

    FixedText<PATH_AREA> found;
    // locate_file turns the prefix into upper case before looking it up, so the variable's name
    // has to be upper case already.
    std::string userSpec = std::string(VARIABLE) + ":PART1";
    EXPECT_EQ(
        locate_file(nullptr, found.data(), sizeof found.text, userSpec.c_str(), "", ".000", 0),
        LOCATE_FOUND);
    EXPECT_EQ(found.view(), (dir / "service" / "PART1.000").string());
}

}  // namespace
}  // namespace penspool
