#include "settings/xml_io_error_reporter.h"

#include <windows.h>

namespace zelk {

XML_IO_ErrorReporter::XML_IO_ErrorReporter()
    : box_([](const std::wstring& caption, const std::wstring& text) {
          ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
      }) {}

XML_IO_ErrorReporter::XML_IO_ErrorReporter(WarningBox box) : box_(std::move(box)) {}

void XML_IO_ErrorReporter::report(const std::wstring& file, const std::wstring& error) const {
    if (box_)
        box_(L"[Zelk] Default settings", file + L" - " + error);
}

} // namespace zelk
