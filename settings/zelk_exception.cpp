#include "settings/zelk_exception.h"

namespace zelk {

std::wstring describe(const ZelkException& exception) {
    if (exception.get_code() == ZelkException::views_do_not_convert)
        return L"The views stored in the settings file are not valid.";
    return L"Program error " + std::to_wstring(static_cast<int>(exception.get_code())) + L".";
}

} // namespace zelk
