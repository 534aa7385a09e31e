/*
 * Connects a window to OLE drag and drop and runs drags that start in this program. DropTarget
 * creates a Target COM object and registers it for its window. OLE then calls DragEnter, DragOver,
 * DragLeave and Drop, and each one forwards through the owner pointer to the matching
 * std::function and limits the answer to the effects the source allows. The Target holds a
 * reference to the current drag's data object from DragEnter until DragLeave or Drop. do_drag_drop
 * runs the system drag loop with a DropSource on its stack, which decides whether the drag drops
 * or cancels.
 */
#include "toolkit/drag_drop.h"

#include <ole2.h>

#include <atomic>
#include <exception>

#include "core/system_error.h"
#include "toolkit/com_object.h"
#include "toolkit/exception_report.h"

namespace zelk::ui {

// The registered COM object. OLE may hold it after the DropTarget is gone, so it only
// reaches its owner through a pointer the owner clears.
class DropTarget::Target final : public ComObject<IDropTarget> {
public:
    explicit Target(DropTarget* owner) : owner_(owner) {}

    void detach() { owner_ = nullptr; }

    // The data object is kept in data_ because DragOver gets no data argument. The reference held
    // from an earlier drag is released before the new one is taken.
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD key_state, POINTL point, DWORD* effect) override {
        if (data_)
            data_->Release();
        data_ = data;
        if (data_)
            data_->AddRef();
        // Once the owner is detached, answer gets a null handler, so OLE is told DROPEFFECT_NONE.
        return answer(owner_ ? &owner_->on_drag_enter : nullptr, key_state, point, effect);
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD key_state, POINTL point, DWORD* effect) override {
        return answer(owner_ ? &owner_->on_drag_over : nullptr, key_state, point, effect);
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override {
        try {
            if (owner_ && owner_->on_drag_leave)
                owner_->on_drag_leave();
        } catch (...) {
            report_gui_exception(std::current_exception());
        }
        // The reference is released even when the handler threw, because the catch above lets
        // control reach this line.
        release_data();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD key_state, POINTL point, DWORD* effect) override {
        // The object is adopted only when it differs from the one held since DragEnter, so the
        // same object is never referenced twice.
        if (data && data != data_) {
            release_data();
            data_ = data;
            data_->AddRef();
        }
        const HRESULT result = answer(owner_ ? &owner_->on_drop : nullptr, key_state, point, effect);
        release_data();
        return result;
    }

private:
    ~Target() { release_data(); }

    void release_data() {
        if (data_)
            data_->Release();
        data_ = nullptr;
    }

    // Allowed effects are read from *effect before it is overwritten. For example, if the source
    // allows copy|move (1|2 = 3) and the handler answers link (4), then 4 & 3 = 0 and the drag
    // shows no effect.
    HRESULT answer(const std::function<DWORD(const DragEvent&)>* handler, DWORD key_state, POINTL point,
                   DWORD* effect) {
        // A null effect pointer is refused before any handler runs.
        if (!effect)
            return E_INVALIDARG;
        const DragEvent event{data_, key_state, POINT{point.x, point.y}, *effect};
        DWORD answered = DROPEFFECT_NONE;
        try {
            if (handler && *handler)
                answered = (*handler)(event);
        } catch (...) {
            report_gui_exception(std::current_exception());
            answered = DROPEFFECT_NONE;
        }
        // Never more than the source allows.
        *effect = answered & event.allowed;
        return S_OK;
    }

    DropTarget* owner_;
    IDataObject* data_ = nullptr;
};

// If registration is refused, the Target is detached and this object's reference is released
// before check_hresult throws.
DropTarget::DropTarget(HWND window) : window_(window), target_(new Target(this)) {
    const HRESULT result = ::RegisterDragDrop(window_, target_);
    if (FAILED(result)) {
        target_->detach();
        target_->Release();
        check_hresult(result);
    }
}

// Detaching first means any call OLE makes during or after revocation cannot reach this destroyed
// owner. RevokeDragDrop drops the registration, then this object's own reference is released.
DropTarget::~DropTarget() {
    target_->detach();
    ::RevokeDragDrop(window_);
    target_->Release();
}

namespace {

class DropSource final : public IDropSource {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDropSource) {
            *object = static_cast<IDropSource*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the stack of do_drag_drop, which outlasts the drag.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // Escape cancels the drag. Releasing both the left and right buttons drops it, so a
    // right-button drag ends when that button goes up. Otherwise the drag continues.
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD key_state) override {
        if (escape)
            return DRAGDROP_S_CANCEL;
        if (!(key_state & (MK_LBUTTON | MK_RBUTTON)))
            return DRAGDROP_S_DROP;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

} // namespace

DragResult do_drag_drop(IDataObject& data, DWORD allowed) {
    DropSource source;
    DWORD effect = DROPEFFECT_NONE;
    // effect stays DROPEFFECT_NONE unless DoDragDrop sets it.
    const HRESULT result = ::DoDragDrop(&data, &source, allowed, &effect);
    // A drop on nothing also ends with DRAGDROP_S_DROP, but with no effect.
    return DragResult{result == DRAGDROP_S_DROP && effect != DROPEFFECT_NONE, effect};
}

} // namespace zelk::ui
