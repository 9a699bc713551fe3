#ifndef CONVERTER_TESTING_WINE_WIN32_H_
#define CONVERTER_TESTING_WINE_WIN32_H_

namespace converter::testing {

/// Whether the Windows tests run under Wine, whose system texts and a few of
/// whose behaviours differ from Windows'.
bool under_wine();

}  // namespace converter::testing

#endif  // CONVERTER_TESTING_WINE_WIN32_H_
