#ifndef CONVERTER_BIN_DATEV_LODAS_WINDOW_TEXTS_H_
#define CONVERTER_BIN_DATEV_LODAS_WINDOW_TEXTS_H_

// Every text that a clerk reads in the console window, apart from the log
// lines: the notices held on the window and the line that asks for Enter.
// They stand together in window_texts.cc, in plain UTF-8, German first, so
// that a reviewer reads them as they will be shown.

#include <string>
#include <string_view>

#include "formats/datev_lodas/periods.h"
#include "formats/datev_lodas/same_data.h"

namespace converter::bin {

/// The last line of a window that waits: after an error report or a notice.
std::string_view press_enter();

/// The notice held on a window that would close with the program, after a
/// successful run that merged a file twice or data of several accounting
/// months for one client: the log says so too, but a double-click shows it
/// only for a moment. One notice for both, ending with press_enter(); empty
/// when there is nothing to say.
std::string end_of_run_notice(const formats::datev_lodas::SameData& same_data,
                              const formats::datev_lodas::Periods& periods);

}  // namespace converter::bin

#endif  // CONVERTER_BIN_DATEV_LODAS_WINDOW_TEXTS_H_
