#pragma once

// Where the UI thread spends a busy stretch: while a message posted to it waits longer
// than a threshold, the thread is paused every few milliseconds and its stack read.
// The stacks are printed afterwards as module+offset lines (addr2line resolves them).

#include <windows.h>

#include <psapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "core/call_stack.h"
#include "toolkit/window.h"

namespace zelk::bench {

class UiStackSampler final : public ui::Window {
public:
    // Constructed on the UI thread, which it then watches.
    explicit UiStackSampler(double threshold_ms, double every_ms = 15) : threshold_ms_(threshold_ms), every_ms_(every_ms) {
        ensure_handle();
        message_ = ::RegisterWindowMessageW(L"Zelk.UiStackSampler.Probe");
        ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &ui_thread_,
                          THREAD_ALL_ACCESS, FALSE, 0);
        samples_.reserve(4096);
        teb_ = reinterpret_cast<const unsigned char*>(::NtCurrentTeb());
    }
    ~UiStackSampler() override {
        stop();
        ::CloseHandle(ui_thread_);
        ::CloseHandle(answered_);
    }

    void start(const char* label) {
        stop();
        label_ = label;
        samples_.clear();
        stopping_ = false;
        thread_ = std::thread([this] { watch(); });
    }

    // The name the samples are printed under (a literal: it is kept).
    void relabel(const char* label) { label_ = label; }

    // Stops watching and prints each sample: the stall it belongs to, how late the
    // probe was, and the frames innermost first.
    void stop() {
        if (!thread_.joinable())
            return;
        stopping_ = true;
        // The last probe needs the UI thread to answer it.
        MSG message{};
        while (::WaitForSingleObject(answered_, 0) != WAIT_OBJECT_0 || !done_) {
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
            ::Sleep(1);
        }
        thread_.join();
        for (const Sample& sample : samples_) {
            std::printf("stack %s stall=%d late_ms=%.0f frames=", label_, sample.stall, sample.late_ms);
            for (int k = 0; k < sample.count; ++k)
                print_frame(sample.frames[k]);
            std::printf("\n");
        }
        // Frames in Wine's Unix libraries resolve through the process's map.
        if (!samples_.empty())
            if (FILE* maps = std::fopen("Z:\\proc\\self\\maps", "r")) {
                char line[1024];
                while (std::fgets(line, sizeof line, maps))
                    if (std::strstr(line, " r-xp ") || std::strstr(line, " r--p 00000000 "))
                        std::printf("maps %s", line);
                std::fclose(maps);
            }
        std::fflush(stdout);
    }

protected:
    std::optional<LRESULT> on_message(UINT message, WPARAM, LPARAM) override {
        if (message != message_)
            return std::nullopt;
        ::SetEvent(answered_);
        return 0;
    }

private:
    static constexpr int max_frames = 48;
    struct Sample {
        int stall = 0;
        double late_ms = 0;
        int count = 0;
        DWORD64 frames[max_frames];
    };

    void watch() {
        int stall = 0;
        done_ = false;
        while (!stopping_) {
            ::ResetEvent(answered_);
            read_modules();
            const auto posted = std::chrono::steady_clock::now();
            ::PostMessageW(handle(), message_, 0, 0);
            bool counted = false;
            DWORD wait = static_cast<DWORD>(threshold_ms_);
            while (::WaitForSingleObject(answered_, wait) == WAIT_TIMEOUT) {
                if (!counted) {
                    counted = true;
                    ++stall;
                }
                Sample sample;
                sample.stall = stall;
                sample.late_ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - posted).count();
                read_stack(sample);
                if (samples_.size() < samples_.capacity())
                    samples_.push_back(sample);
                wait = static_cast<DWORD>(every_ms_);
            }
            ::Sleep(5);
        }
        done_ = true;
    }

    // Frames of the paused thread through the unwind tables every x64 module carries.
    // Nothing here allocates while the thread is paused (it may hold the heap's lock).
    void read_stack(Sample& sample) {
        if (::SuspendThread(ui_thread_) == static_cast<DWORD>(-1))
            return;
        CONTEXT context{};
        context.ContextFlags = CONTEXT_FULL;
        if (::GetThreadContext(ui_thread_, &context)) {
            // Inside a call into Wine's Unix side the context is that side's; the caller's
            // registers are in the frame Wine's dispatcher keeps (Wine 8: TEB + 0x328).
            if (!in_module(context.Rip)) {
                sample.frames[sample.count++] = context.Rip;
                const auto* frame = *reinterpret_cast<const DWORD64* const*>(teb_ + 0x328);
                if (frame) {
                    context.Rbx = frame[1];
                    context.Rsi = frame[4];
                    context.Rdi = frame[5];
                    context.R12 = frame[10];
                    context.R13 = frame[11];
                    context.R14 = frame[12];
                    context.R15 = frame[13];
                    context.Rip = frame[14];
                    context.Rsp = frame[17];
                    context.Rbp = frame[19];
                } else {
                    context.Rip = 0;
                }
            }
            while (sample.count < max_frames && context.Rip != 0) {
                sample.frames[sample.count++] = context.Rip;
                DWORD64 base = 0;
                PRUNTIME_FUNCTION function = function_entry(context.Rip, base);
                if (!function) {
                    // A leaf function: the return address is on top of the stack.
                    context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
                    context.Rsp += 8;
                    continue;
                }
                PVOID handler_data = nullptr;
                DWORD64 frame = 0;
                ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, context.Rip, function, &context, &handler_data, &frame,
                                   nullptr);
            }
        }
        ::ResumeThread(ui_thread_);
    }

    // The loaded modules' ranges, read while the UI thread runs: asking the loader while the
    // thread is paused would wait forever if it was paused holding the loader's lock.
    void read_modules() {
        HMODULE modules[512];
        DWORD needed = 0;
        if (!::EnumProcessModules(::GetCurrentProcess(), modules, sizeof modules, &needed))
            return;
        module_count_ = 0;
        for (DWORD k = 0; k < needed / sizeof(HMODULE) && k < std::size(modules); ++k) {
            MODULEINFO info{};
            if (::GetModuleInformation(::GetCurrentProcess(), modules[k], &info, sizeof info))
                module_ranges_[module_count_++] = {reinterpret_cast<DWORD64>(info.lpBaseOfDll),
                                                   reinterpret_cast<DWORD64>(info.lpBaseOfDll) + info.SizeOfImage};
        }
    }
    bool in_module(DWORD64 address) const {
        for (std::size_t k = 0; k < module_count_; ++k)
            if (address >= module_ranges_[k].first && address < module_ranges_[k].second)
                return true;
        return false;
    }
    // RtlLookupFunctionEntry, without the loader: Wine's takes the loader's lock, which the
    // paused thread may hold. The module's own table of functions, searched by halving.
    PRUNTIME_FUNCTION function_entry(DWORD64 address, DWORD64& base) const {
        for (std::size_t k = 0; k < module_count_; ++k) {
            if (address < module_ranges_[k].first || address >= module_ranges_[k].second)
                continue;
            base = module_ranges_[k].first;
            const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
            const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
            const IMAGE_DATA_DIRECTORY& table = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXCEPTION];
            auto* functions = reinterpret_cast<PRUNTIME_FUNCTION>(base + table.VirtualAddress);
            std::size_t low = 0;
            std::size_t high = table.VirtualAddress ? table.Size / sizeof(RUNTIME_FUNCTION) : 0;
            const auto offset = static_cast<DWORD>(address - base);
            while (low < high) {
                const std::size_t middle = (low + high) / 2;
                if (offset < functions[middle].BeginAddress)
                    high = middle;
                else if (offset >= functions[middle].EndAddress)
                    low = middle + 1;
                else
                    return &functions[middle];
            }
            return nullptr;
        }
        return nullptr;
    }

    static void print_frame(DWORD64 address) {
        std::printf("%s;", code_address_text(reinterpret_cast<const void*>(address)).c_str());
    }

    double threshold_ms_;
    double every_ms_;
    const char* label_ = "";
    UINT message_ = 0;
    HANDLE ui_thread_ = nullptr;
    const unsigned char* teb_ = nullptr;
    HANDLE answered_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> stopping_{false};
    std::atomic<bool> done_{false};
    std::vector<Sample> samples_;
    std::pair<DWORD64, DWORD64> module_ranges_[512];
    std::size_t module_count_ = 0;
    std::thread thread_;
};

} // namespace zelk::bench
