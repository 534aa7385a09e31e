/*
 * Passes each settings-file failure to a replaceable warning callback; the default callback shows
 * a toolkit warning box with no owner window.
 */
#include "settings/xml_io_error_reporter.h"

#include "toolkit/message_box.h"

namespace zelk {

namespace {
const std::wstring title = L"Default settings";
} // namespace

XML_IO_ErrorReporter::XML_IO_ErrorReporter()
    : box_([](const std::wstring&, const std::wstring& text) {
          ui::show_message_box(nullptr, title, text, ui::BoxIcon::warning);
      }) {}

XML_IO_ErrorReporter::XML_IO_ErrorReporter(WarningBox box) : box_(std::move(box)) {}

void XML_IO_ErrorReporter::report(const std::wstring& file, const std::wstring& error) const {
    // An empty callback makes report do nothing.
    if (box_)
        box_(L"[Zelk] " + title, file + L" - " + error);
}

} // namespace zelk
