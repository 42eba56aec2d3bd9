/*
 * Checks the two text functions behind the error display. FormatErrorText is given a class name,
 * module path, offset and message, and its output is compared as a whole or, for long input, by
 * length and ends. DescribeException is given exception pointers made without throwing, and must
 * recover a class name from each, but a message only from Exception and its descendants.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "peimage/unitPEFile.h"
#include "platform/ErrorDisplay.h"
#include "platform/Exception.h"

namespace {

TEST(ErrorText, NamesClassModuleAndOffsetThenTheMessage) {
  // The offset is padded to eight hex digits, so 0x1A2B reads 00001A2B.
  EXPECT_EQ(FormatErrorText("Exception", "C:\\Temp\\InstalaTramevo.exe", 0x1A2B, "Nenhum sistema"),
            "Exception Exception in module C:\\Temp\\InstalaTramevo.exe at 00001A2B.\nNenhum sistema");
  // An empty message still leaves the line feed that ends the first line.
  EXPECT_EQ(FormatErrorText("EPEException", "x.exe", 0xDEADBEEF, ""), "Exception EPEException in module x.exe at DEADBEEF.\n");
}

TEST(ErrorText, IsCutToTheBufferWithItsTerminator) {
  std::string message(2000, 'm');
  std::string text = FormatErrorText("Exception", "a.exe", 0, message);
  // The size leaves out the terminator, which takes the last place of the buffer.
  ASSERT_EQ(text.size(), kErrorTextBuffer - 1);
  EXPECT_EQ(text.substr(0, 40), std::string("Exception Exception in module a.exe at 0").substr(0, 40));
  EXPECT_EQ(text.back(), 'm');
}

TEST(ErrorText, KeepsWindows1252BytesAsTheyAre) {
  std::string text = FormatErrorText("Exception", "a.exe", 0, "N\xE3o foi poss\xEDvel");
  EXPECT_NE(text.find("N\xE3o foi poss\xEDvel"), std::string::npos);
}

struct NotAnException {};

TEST(DescribeException, GivesClassNameAndMessage) {
  struct Case {
    std::exception_ptr error;
    std::string className;
    std::string message;
  };
  const Case cases[] = {
      {std::make_exception_ptr(Exception("falhou")), "Exception", "falhou"},
      {std::make_exception_ptr(EPEException("bad image")), "EPEException", "bad image"},
      {std::make_exception_ptr(ERangeError("index 16")), "ERangeError", "index 16"},
      // An object that is not an Exception shows its type and an empty second line.
      {std::make_exception_ptr(std::runtime_error("hidden")), "std::runtime_error", ""},
      {std::make_exception_ptr(NotAnException{}), "(anonymous namespace)::NotAnException", ""},
      {std::make_exception_ptr(42), "int", ""},
  };
  // The pointers stay valid through the loop because the table owns a reference to each exception.
  for (const Case& c : cases) {
    ErrorDescription description = DescribeException(c.error);
    EXPECT_EQ(description.ClassName, c.className);
    EXPECT_EQ(description.Message, c.message);
  }
}

}  // namespace
