/*
 * Checks what a FormatError from each factory reports. The cases are a table: each row holds a
 * call that makes the error and the kind, message, debug form and cause expected of it, and one
 * parameterised test runs over all rows. A separate test at the end covers text(), which the table
 * leaves out.
 */
#include "formats/format_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

namespace converter::formats {
namespace {

// Shared by both InvalidHeader rows: "1;2" and an empty text must give the same message, because
// the rejected text appears only in the debug form.
constexpr const char* kHeaderMessage =
    "Header is invalid; it must be of the format "
    "Beraternummer;Mandantennummer;Abrechnungszeitraum (Example: 123;048274;11/2023)";

struct FormatErrorCase {
  // Becomes the last part of the test's name, so it must be unique in the table and consist of
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  // A function and not a finished error: FormatError is move-only, while GoogleTest copies the
  // rows into its parameter list.
  std::function<FormatError()> make;
  FormatError::Kind kind;
  std::string message;
  std::string debug;
  // Set only in the IoError rows; nullopt demands that cause() reports nothing.
  std::optional<platform::IoError> cause;
};

class FormatErrorTest : public ::testing::TestWithParam<FormatErrorCase> {};

// Runs once for each row and makes a fresh error each time. The checks are EXPECT, so a wrong
// message does not hide a wrong debug form in the same row.
TEST_P(FormatErrorTest, Renders) {
  const FormatErrorCase& c = GetParam();
  const FormatError error = c.make();
  EXPECT_EQ(error.kind(), c.kind);
  EXPECT_EQ(error.message(), c.message);
  EXPECT_EQ(error.debug(), c.debug);
  EXPECT_EQ(error.cause(), c.cause);
  // io() and cause() must agree: a pointer exactly when the row has a cause, nullptr otherwise.
  EXPECT_EQ(error.io() != nullptr, c.cause.has_value());
}

// The OS error's own form is the system's text; format_error_posix_test.cc pins
// it where that text is known.
const platform::IoError kNotFound = platform::IoError::from_os(ENOENT);

// Besides one plain row or more for each kind, the table holds the edge cases of the text payload.
// An empty text leaves its gap in the message ("Section  not found" with two blanks) and still
// shows as ("") in the debug form. Quotes, backslashes, tabs and carriage returns stay raw in the
// message but are escaped in the debug form, where the umlaut and the sharp s remain as they are.
// A new kind needs a row here.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FormatErrorTest,
    ::testing::Values(
        FormatErrorCase{"InvalidHeader", [] { return FormatError::invalid_header("1;2"); },
                        FormatError::Kind::InvalidHeader, kHeaderMessage, R"(InvalidHeader("1;2"))",
                        std::nullopt},
        FormatErrorCase{"InvalidHeaderEmpty", [] { return FormatError::invalid_header(""); },
                        FormatError::Kind::InvalidHeader, kHeaderMessage, R"(InvalidHeader(""))",
                        std::nullopt},
        FormatErrorCase{"InvalidLine", [] { return FormatError::invalid_line("a;b\r"); },
                        FormatError::Kind::InvalidLine, "Line is not valid: a;b\r",
                        R"(InvalidLine("a;b\r"))", std::nullopt},
        FormatErrorCase{"InvalidLineEmpty", [] { return FormatError::invalid_line(""); },
                        FormatError::Kind::InvalidLine, "Line is not valid: ", R"(InvalidLine(""))",
                        std::nullopt},
        FormatErrorCase{"EmptyFile", [] { return FormatError::empty_file(); },
                        FormatError::Kind::EmptyFile, "File is empty", "EmptyFile", std::nullopt},
        FormatErrorCase{"IoErrorOs", [] { return FormatError::io_error(kNotFound); },
                        FormatError::Kind::IoError, "IoError occurred",
                        "IoError(" + kNotFound.debug() + ")", kNotFound},
        FormatErrorCase{
            "IoErrorWriteZero",
            [] { return FormatError::io_error(platform::IoError::write_zero()); },
            FormatError::Kind::IoError, "IoError occurred",
            R"(IoError(Custom { kind: WriteZero, message: "failed to write whole buffer" }))",
            platform::IoError::write_zero()},
        FormatErrorCase{"SectionNotFound",
                        [] { return FormatError::section_not_found("Allgemein"); },
                        FormatError::Kind::SectionNotFound, "Section Allgemein not found",
                        R"(SectionNotFound("Allgemein"))", std::nullopt},
        FormatErrorCase{"SectionNotFoundEmpty", [] { return FormatError::section_not_found(""); },
                        FormatError::Kind::SectionNotFound, "Section  not found",
                        R"(SectionNotFound(""))", std::nullopt},
        FormatErrorCase{"SectionNotFoundQuoted",
                        [] { return FormatError::section_not_found(R"([Satz "A"]\x)"); },
                        FormatError::Kind::SectionNotFound, R"(Section [Satz "A"]\x not found)",
                        R"(SectionNotFound("[Satz \"A\"]\\x"))", std::nullopt},
        FormatErrorCase{"SectionNotFoundUmlautAndTab",
                        [] { return FormatError::section_not_found("Größe\t1"); },
                        FormatError::Kind::SectionNotFound, "Section Größe\t1 not found",
                        R"(SectionNotFound("Größe\t1"))", std::nullopt},
        FormatErrorCase{"BeraternummerNotFound",
                        [] { return FormatError::beraternummer_not_found(); },
                        FormatError::Kind::BeraternummerNotFound, "Beraternummer not found",
                        "BeraternummerNotFound", std::nullopt},
        FormatErrorCase{"MandantennummerNotFound",
                        [] { return FormatError::mandantennummer_not_found(); },
                        FormatError::Kind::MandantennummerNotFound, "Mandantennummer not found",
                        "MandantennummerNotFound", std::nullopt},
        FormatErrorCase{"BewegungsdatenNotFound",
                        [] { return FormatError::bewegungsdaten_not_found(); },
                        FormatError::Kind::BewegungsdatenNotFound, "Bewegungsdaten not found",
                        "BewegungsdatenNotFound", std::nullopt}),
    [](const ::testing::TestParamInfo<FormatErrorCase>& info) {
      return std::string(info.param.name);
    });

// The last two errors hold no string: one has no payload, the other an I/O error. Both must give
// the empty string instead of failing on the missing alternative.
TEST(FormatErrorTextTest, TextPayloadOnlyForTextKinds) {
  EXPECT_EQ(FormatError::invalid_header("1;2").text(), "1;2");
  EXPECT_EQ(FormatError::invalid_line("x").text(), "x");
  EXPECT_EQ(FormatError::section_not_found("S").text(), "S");
  EXPECT_EQ(FormatError::empty_file().text(), "");
  EXPECT_EQ(FormatError::io_error(kNotFound).text(), "");
}

}  // namespace
}  // namespace converter::formats
