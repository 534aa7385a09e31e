#pragma once

// Lives on the UI thread.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/absolute_path.h"
#include "navigation/dialog_controls.h"
#include "shell/create_new_file.h"
#include "toolkit/button.h"
#include "toolkit/form.h"

namespace zelk {

class UIStrings;

namespace ui {
class ListView;
}

// "Create new file": the file types the registry can make, with their icons, and a
// name for the new file in the current directory. OK creates it and closes; a failure
// is shown under the dialog, which stays open.
class NewFileDialog final : public ui::Form {
public:
    using TypesSource = std::function<std::vector<FileTypeCreateInfo>()>;

    // `types` gives the offered types (the registry's by default); they are sorted by
    // description.
    NewFileDialog(AbsolutePath directory, const UIStrings& strings, HWND owner = nullptr, TypesSource types = {});
    ~NewFileDialog() override;

    // The file made, once OK succeeded.
    const std::optional<AbsolutePath>& created() const { return created_; }
    const std::vector<FileTypeCreateInfo>& types() const { return types_; }
    bool can_accept() const;

    // The controls, for tests.
    ui::ListView& types_list() { return *list_; }
    ui::TextBox& name_box() { return name_; }
    ui::Button& ok_button() { return ok_; }
    ui::Button& cancel_button() { return cancel_; }

private:
    std::optional<int> chosen() const;
    void type_chosen();
    void update_ok();
    void accept();

    AbsolutePath directory_;
    const UIStrings& strings_;
    std::vector<FileTypeCreateInfo> types_;
    std::optional<AbsolutePath> created_;
    std::unique_ptr<ui::ListView> list_;
    ui::TextBox name_;
    ui::Button ok_;
    ui::Button cancel_;
};

} // namespace zelk
