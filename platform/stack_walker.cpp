/*
 * Walks the stacks of another process's threads with libdwfl. The constructor reports the
 * process's modules once and attaches, and usable() turns true only if every step succeeds. walk
 * hands one thread to dwfl_getthread_frames, whose callback onFrame turns each frame into a
 * StackFrame. State keeps the Dwfl handle beside its callbacks, and the destructor releases it
 * with dwfl_end.
 */
#include "platform/stack_walker.h"

#include <elfutils/libdwfl.h>

namespace usorn {

struct StackWalker::State {
    Dwfl_Callbacks callbacks{};
    char* debugInfoPath = nullptr;
    Dwfl* dwfl = nullptr;
    bool attached = false;
};

StackWalker::StackWalker(int pid) : state_(std::make_unique<State>()) {
    state_->callbacks.find_elf = dwfl_linux_proc_find_elf;
    state_->callbacks.find_debuginfo = dwfl_standard_find_debuginfo;
    state_->callbacks.debuginfo_path = &state_->debugInfoPath;
    state_->dwfl = dwfl_begin(&state_->callbacks);
    if (!state_->dwfl) return;
    dwfl_report_begin(state_->dwfl);
    if (dwfl_linux_proc_report(state_->dwfl, pid) != 0) return;
    if (dwfl_report_end(state_->dwfl, nullptr, nullptr) != 0) return;
    // The caller stops each thread before asking for its stack.
    state_->attached = dwfl_linux_proc_attach(state_->dwfl, pid, true) == 0;
}

StackWalker::~StackWalker() {
    if (state_->dwfl) dwfl_end(state_->dwfl);
}

bool StackWalker::usable() const { return state_->attached; }

namespace {

struct WalkContext {
    Dwfl* dwfl;
    std::vector<StackFrame>* frames;
};

int onFrame(Dwfl_Frame* frame, void* arg) {
    auto* ctx = static_cast<WalkContext*>(arg);
    Dwarf_Addr pc = 0;
    bool activation = false;
    // A frame whose pc cannot be read, or whose pc is 0, ends the walk.
    if (!dwfl_frame_pc(frame, &pc, &activation) || pc == 0) return DWARF_CB_ABORT;
    // A return address points after the call: look the caller up just before it.
    Dwarf_Addr lookup = activation ? pc : pc - 1;
    StackFrame f;
    f.pc = pc;
    if (Dwfl_Module* module = dwfl_addrmodule(ctx->dwfl, lookup)) {
        GElf_Off offset = 0;
        GElf_Sym sym;
        if (const char* name = dwfl_module_addrinfo(module, lookup, &offset, &sym, nullptr, nullptr, nullptr)) {
            f.hasSymbol = true;
            f.symbol = name;
            // The symbol starts at lookup minus offset, so displacement is measured from pc
            // itself: a return address 0x1010 in a symbol at 0x1000 gives lookup 0x100f, offset
            // 0xf and displacement 0x10.
            f.displacement = pc - (lookup - offset);
        }
        if (Dwfl_Line* line = dwfl_module_getsrc(module, lookup)) {
            int lineNo = 0;
            if (const char* file = dwfl_lineinfo(line, nullptr, &lineNo, nullptr, nullptr, nullptr)) {
                f.sourceFile = file;
                f.sourceLine = lineNo;
            }
        }
    }
    ctx->frames->push_back(std::move(f));
    // The walk stops after 1024 frames, which bounds the size of the result.
    return ctx->frames->size() < 1024 ? DWARF_CB_OK : DWARF_CB_ABORT;
}

}  // namespace

std::vector<StackFrame> StackWalker::walk(int tid) {
    std::vector<StackFrame> frames;
    if (!state_->attached) return frames;
    WalkContext ctx{state_->dwfl, &frames};
    dwfl_getthread_frames(state_->dwfl, tid, onFrame, &ctx);  // an error just ends the walk
    return frames;
}

}  // namespace usorn
