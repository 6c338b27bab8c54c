// Registering drivers and translators, and creating data sources, in images.
#include "inst/config.h"
#include "installer_fixture.h"

namespace {

using installer_test::PrintTo;

// Runs the installer's functions on two images loaded from empty files, one for drivers and one
// for data sources, and compares the text they commit with the text expected. A test writes a
// description file or joins strings, hands it over with the images, then calls committed() on the
// image it wants to see. The files start empty, so an expected text is the whole file, and a
// refused install can be checked for what it left behind.
class InstallTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    ASSERT_EQ(_veltodm_cfg_init(&drivers, sandbox.write("drivers.ini", "").c_str(), 0), 0);
    ASSERT_EQ(_veltodm_cfg_init(&sources, sandbox.write("sources.ini", "").c_str(), 0), 0);
  }
  void TearDown() override {
    _veltodm_cfg_done(drivers);
    _veltodm_cfg_done(sources);
  }
  // The image as its file reads after a commit.
  std::string committed(config_image* image) {
    EXPECT_EQ(_veltodm_cfg_commit(image), 0);
    // The image's address picks the file, so a pointer other than drivers is read as sources.ini.
    return sandbox.read(image == drivers ? "drivers.ini" : "sources.ini");
  }
  // Returns the path of the written file. The temporary lives until the calling statement ends,
  // long enough for c_str() in the install call.
  std::string description(const std::string& text) { return sandbox.write("desc.ini", text); }

  config_image* drivers = nullptr;
  config_image* sources = nullptr;
};

// The value is the text between the first comma and the second: 1,/opt/drv/libxS.so,anything gives
// /opt/drv/libxS.so. An empty middle (1,,) and a value with no comma both give an empty value, and
// the key without quotes is not copied.
const std::string driver_description =
    "[ODBC Drivers]\n"
    "\"mydrv\" = Installed\n"
    "[mydrv]\n"
    "\"Driver\" = 1,/opt/drv/libx.so,\n"
    "\"Setup\" = 1,/opt/drv/libxS.so,anything\n"
    "\"APILevel\" = 1,2,\n"
    "\"FileUsage\" = 1,,\n"
    "Unquoted = 1,3,\n"
    "\"NoCommas\" = x\n";

// Names are padded to the longest in their section, here the nine letters of FileUsage, so a
// longer key would shift the other lines.
const std::string driver_section =
    "[ODBC Drivers]\n"
    "mydrv = Installed\n"
    "\n"
    "[mydrv]\n"
    "Driver    = /opt/drv/libx.so\n"
    "Setup     = /opt/drv/libxS.so\n"
    "APILevel  = 2\n"
    "FileUsage = \n"
    "NoCommas  = \n";

TEST_F(InstallTest, DriverFromIniTakesTheTextBetweenCommas) {
  EXPECT_TRUE(install_from_ini(drivers, sources, description(driver_description).c_str(), "mydrv", 1));
  EXPECT_EQ(committed(drivers), driver_section);
}

TEST_F(InstallTest, TranslatorFromIni) {
  const std::string text =
      "[ODBC Translators]\n\"mytr\" = x\n[mytr]\n\"Translator\" = 1,/opt/tr.so,\n[mytr-Keys]\nCreateDSN = t\n";
  EXPECT_TRUE(install_from_ini(drivers, sources, description(text).c_str(), "mytr", 0));
  EXPECT_EQ(committed(drivers), "[ODBC Translators]\nmytr = Installed\n\n[mytr]\nTranslator = /opt/tr.so\n");
  // CreateDSN is given in mytr-Keys, yet a translator creates no data source, so this image stays
  // empty.
  EXPECT_EQ(committed(sources), "");
}

TEST_F(InstallTest, DriverKeysAndDataSources) {
  // Keys in mydrv-Keys are added to the driver's section, except CreateDSN, which lists data
  // sources to create. Threading has nine letters like FileUsage, so the padding in driver_section
  // still holds.
  const std::string text = driver_description + "[mydrv-Keys]\nThreading = 2\nCreateDSN = sales,mydrv\n";
  EXPECT_TRUE(install_from_ini(drivers, sources, description(text).c_str(), "mydrv", 1));
  EXPECT_EQ(committed(drivers), driver_section + "Threading = 2\n");
  // The data source named like its driver gets its driver's path too.
  EXPECT_EQ(committed(sources),
            "[ODBC Data Sources]\nsales = mydrv\nmydrv = mydrv\n\n[sales]\nDriver = /opt/drv/libx.so\n\n"
            "[mydrv]\nDriver = /opt/drv/libx.so\n");
}

TEST_F(InstallTest, InvalidDataSourceNameStopsTheInstall) {
  const std::string text = driver_description + "[mydrv-Keys]\nCreateDSN = sales,bad;name\n";
  EXPECT_FALSE(install_from_ini(drivers, sources, description(text).c_str(), "mydrv", 1));
  // Nothing is rolled back: sales is complete, while bad;name was listed before it was refused and
  // has no section of its own.
  EXPECT_EQ(committed(sources),
            "[ODBC Data Sources]\nsales    = mydrv\nbad;name = mydrv\n\n[sales]\nDriver = /opt/drv/libx.so\n");
}

struct refused_description {
  const char* name;
  std::string text;
};

// Driver needs a non-empty text between two commas, so 1,/x.so is refused for want of the second.
// A Setup without a path refuses the install even when Driver is good.
const refused_description refused_descriptions[] = {
    {"NotRegistered", "[ODBC Drivers]\n[mydrv]\n\"Driver\" = 1,/x.so,\n"},
    {"NoDriverKey", "[ODBC Drivers]\nmydrv = x\n[mydrv]\n\"Setup\" = 1,/s.so,\n"},
    {"DriverWithOneComma", "[ODBC Drivers]\nmydrv = x\n[mydrv]\n\"Driver\" = 1,/x.so\n"},
    {"DriverWithEmptyPath", "[ODBC Drivers]\nmydrv = x\n[mydrv]\n\"Driver\" = 1,,\n"},
    {"SetupWithoutPath", "[ODBC Drivers]\nmydrv = x\n[mydrv]\n\"Driver\" = 1,/x.so,\n\"Setup\" = 1\n"},
};

class RefusedDescription : public InstallTest, public ::testing::WithParamInterface<refused_description> {};

TEST_P(RefusedDescription, IsNotInstalled) {
  EXPECT_FALSE(install_from_ini(drivers, sources, description(GetParam().text).c_str(), "mydrv", 1));
}

INSTANTIATE_TEST_SUITE_P(Descriptions, RefusedDescription, ::testing::ValuesIn(refused_descriptions),
                         [](const auto& info) { return std::string(info.param.name); });

// The old registration goes even though no description can be read, so a failed install leaves the
// driver unregistered instead of keeping /old.so.
TEST_F(InstallTest, OldRegistrationIsRemovedEvenWhenTheDescriptionIsMissing) {
  ASSERT_EQ(_veltodm_cfg_write(drivers, "mydrv", "Driver", "/old.so"), 0);
  EXPECT_FALSE(install_from_ini(drivers, sources, sandbox.path("absent.ini").c_str(), "mydrv", 1));
  EXPECT_EQ(committed(drivers), "");
}

// Terminated strings ended by an empty one.
std::string strings(std::initializer_list<const char*> parts) {
  std::string joined;
  // append(part) stops at the part's terminator, so push_back puts it back: mydrv and FileUsage=1
  // become mydrv\0FileUsage=1\0\0.
  for (const char* part : parts) joined.append(part).push_back('\0');
  joined.push_back('\0');
  return joined;
}

// driver is 1 for a driver and 0 for a translator. The two texts are compared for failed installs
// too, since what was stored before the failure stays in the images.
struct string_case {
  const char* name;
  std::string description;
  int driver;
  bool installed;
  std::string drivers_after;
  std::string sources_after;
};

// The first string is the name, and the keys after it are taken in order. WithoutDriverKey still
// stores FileUsage although the install is refused, and junk leaves the Driver before it in place.
const string_case string_cases[] = {
    {"Driver", strings({"mydrv", "Driver=/opt/libx.so", "FileUsage=1"}), 1, true,
     "[ODBC Drivers]\nmydrv = Installed\n\n[mydrv]\nDriver    = /opt/libx.so\nFileUsage = 1\n", ""},
    {"WithoutDriverKey", strings({"mydrv", "FileUsage=1"}), 1, false,
     "[ODBC Drivers]\nmydrv = Installed\n\n[mydrv]\nFileUsage = 1\n", ""},
    {"Translator", strings({"mytr", "Translator=/opt/tr.so"}), 0, true,
     "[ODBC Translators]\nmytr = Installed\n\n[mytr]\nTranslator = /opt/tr.so\n", ""},
    {"CreatesDataSources", strings({"mydrv", "Driver=/opt/libx.so", "CreateDSN=sales"}), 1, true,
     "[ODBC Drivers]\nmydrv = Installed\n\n[mydrv]\nDriver = /opt/libx.so\n",
     "[ODBC Data Sources]\nsales = mydrv\n\n[sales]\nDriver = /opt/libx.so\n"},
    // A data source needs the driver's path, so it cannot come before it.
    {"CreateDsnBeforeDriver", strings({"mydrv", "CreateDSN=sales", "Driver=/opt/libx.so"}), 1, false,
     "[ODBC Drivers]\nmydrv = Installed\n", ""},
    {"StringWithoutEquals", strings({"mydrv", "Driver=/opt/libx.so", "junk"}), 1, false,
     "[ODBC Drivers]\nmydrv = Installed\n\n[mydrv]\nDriver = /opt/libx.so\n", ""},
};

class InstallFromString : public InstallTest, public ::testing::WithParamInterface<string_case> {};

TEST_P(InstallFromString, Registers) {
  const string_case& c = GetParam();
  EXPECT_EQ(install_from_string(drivers, sources, c.description.c_str(), c.driver), c.installed ? TRUE : FALSE);
  EXPECT_EQ(committed(drivers), c.drivers_after);
  EXPECT_EQ(committed(sources), c.sources_after);
}

INSTANTIATE_TEST_SUITE_P(Strings, InstallFromString, ::testing::ValuesIn(string_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty name (here before the first comma) names no section that could be read back:
// its Driver key would join the section above it.
TEST_F(InstallTest, EmptyDataSourceNameAddsNoKeyToAnotherSection) {
  ASSERT_EQ(_veltodm_cfg_write(sources, "ODBC Data Sources", "prod", "pg"), 0);
  ASSERT_EQ(_veltodm_cfg_write(sources, "prod", "UID", "me"), 0);
  // The empty name is handled first, while prod is the last section, so a stray Driver line would
  // land right below prod's keys.
  do_create_dsns(sources, drivers, "/opt/libx.so", ",sales", "mydrv");
  // Called for its write alone; the text it returns is not compared.
  committed(sources);
  config_image* reread = nullptr;
  ASSERT_EQ(_veltodm_cfg_init(&reread, sandbox.path("sources.ini").c_str(), 0), 0);
  // The search runs on the reread file, because only parsing the text again would attach a stray
  // line to the section above it. A result other than 0 means that prod has no Driver.
  EXPECT_NE(_veltodm_cfg_find(reread, "prod", "Driver"), 0);
  _veltodm_cfg_done(reread);
}

TEST_F(InstallTest, MissingArgumentsInstallNothing) {
  EXPECT_FALSE(install_from_string(drivers, sources, nullptr, 1));
  // An empty description has no name to register, so it is refused like a null one.
  EXPECT_FALSE(install_from_string(drivers, sources, "", 1));
  EXPECT_FALSE(install_from_string(nullptr, sources, "x\0\0", 1));
  EXPECT_FALSE(install_from_ini(nullptr, sources, "x", "x", 1));
  EXPECT_FALSE(do_create_dsns(sources, drivers, nullptr, "sales", "mydrv"));
  EXPECT_FALSE(do_create_dsns(nullptr, drivers, "/x.so", "sales", "mydrv"));
}

}  // namespace
