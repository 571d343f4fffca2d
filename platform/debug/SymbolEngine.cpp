/*
 * Opens a libdwfl session over the modules mapped into a process (Initialize) and answers
 * questions about that process from the session. WalkStack copies a crash record's registers into
 * DWARF order and unwinds one thread. When the fault lies outside executable code, it restarts the
 * walk from a return address found by scanning the stack, then gives every frame a CFA.
 * SymbolFromAddress, LineFromAddress and EnumerateVariables resolve addresses; EnumerateVariables
 * evaluates DWARF location expressions against a frame's recovered registers. The Type* members
 * move through debug entries by TypeRef (Dwarf handle, entry offset, bias). Every public call
 * returns empty or false until Initialize succeeds.
 */
#include "platform/debug/SymbolEngine.h"

#include "platform/debug/ProcessMemory.h"

#include <cstdlib>
#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>

namespace taluvo::debug {

namespace {

// Caps demangled symbol names, source paths and variable names; longer ones are cut to this
// length.
constexpr size_t kMaxNameLength = 1024;
// Type names longer than this are cut. AppendTypeName also stops adding once the text passes it,
// or once it nests deeper than kMaxTypeNameDepth, so long chains of pointers to pointers end.
constexpr size_t kMaxTypeNameLength = 256;
constexpr int kMaxTypeNameDepth = 8;

// Handed to dwfl_standard_find_debuginfo through the callbacks below; nothing in this file sets
// it.
char* g_debuginfoPath = nullptr;

// Shared by Initialize and every WalkThread session: ELF files are found from the process's own
// maps, and debug info by the standard lookup.
const Dwfl_Callbacks kProcessCallbacks = {
    dwfl_linux_proc_find_elf,
    dwfl_standard_find_debuginfo,
    nullptr,
    &g_debuginfoPath,
};

// What the unwinder needs for the one thread it walks.
struct WalkState {
    // threadGiven lets NextThread report tid once and then end the thread list.
    pid_t tid = 0;
    bool threadGiven = false;
    bool scanned = false; // the walk starts at a return address found by scanning the stack
    size_t recorded = 0; // frames this walk has recorded
    // Indexed by DWARF register number; WalkStack fills it through its order table, and the pc
    // sits at kDwarfRip.
    Dwarf_Word registers[kDwarfRegisterCount] = {};
    // Owned by WalkStack; both walks of one call append to the same vector.
    std::vector<StackFrame>* frames = nullptr;
    size_t maxFrames = 0;
};

// Thread iterator for dwfl_attach_state. The first call names state's tid and passes state on as
// the thread argument; the next returns 0, so exactly one thread is walked.
pid_t NextThread(Dwfl*, void* arg, void** threadArg)
{
    auto* state = static_cast<WalkState*>(arg);
    if (state->threadGiven)
        return 0;
    state->threadGiven = true;
    *threadArg = state;
    return state->tid;
}

// Every word the unwinder reads goes through the guarded read, so an unreadable stack ends the
// walk instead of faulting.
bool MemoryRead(Dwfl* dwfl, Dwarf_Addr address, Dwarf_Word* result, void*)
{
    return ReadProcessMemory(dwfl_pid(dwfl), address, result, sizeof(*result));
}

// Gives libdwfl registers 0 to kDwarfRegisterCount-1, then sets the pc through its own call from
// the rip slot.
bool SetInitialRegisters(Dwfl_Thread* thread, void* threadArg)
{
    auto* state = static_cast<WalkState*>(threadArg);
    if (!dwfl_thread_state_registers(thread, 0, kDwarfRegisterCount, state->registers))
        return false;
    dwfl_thread_state_register_pc(thread, state->registers[kDwarfRip]);
    return true;
}

// Only next_thread, memory_read and set_initial_registers are supplied; the other slots stay null.
const Dwfl_Thread_Callbacks kThreadCallbacks = {
    NextThread,
    nullptr,
    MemoryRead,
    SetInitialRegisters,
    nullptr,
    nullptr,
};

// Called by dwfl_getthread_frames for each frame, innermost first. Returning DWARF_CB_ABORT ends
// the walk.
int RecordFrame(Dwfl_Frame* state, void* arg)
{
    auto* walk = static_cast<WalkState*>(arg);
    StackFrame frame;
    Dwarf_Addr pc = 0;
    bool activation = false;
    // A fault's own frame is kept even at pc 0 (a call through a null pointer): the rows after it
    // come from a scan of the stack.
    const bool first = walk->recorded++ == 0;
    // Example: a walk from a call through null gets pc 0 as its first frame and keeps it. After a
    // scan restart, a first frame at pc 0 ends the walk, and so does pc 0 in any later frame.
    if (!dwfl_frame_pc(state, &pc, &activation) || (pc == 0 && !(first && !walk->scanned)))
        return DWARF_CB_ABORT;
    frame.pc = pc;
    frame.scanned = first && walk->scanned;
    // A return address found by scanning is looked up inside its call, as any caller's is.
    frame.activation = first ? !walk->scanned : activation;
    // Only the registers libdwfl could recover set their bit in knownRegisters; FrameRegister
    // refuses the rest, so an unknown register is never read as 0.
    for (int r = 0; r < kDwarfRegisterCount; ++r) {
        Dwarf_Word value = 0;
        if (dwfl_frame_reg(state, static_cast<unsigned>(r), &value) == 0) {
            frame.registers[r] = value;
            frame.knownRegisters |= 1u << r;
        }
    }
    walk->frames->push_back(frame);
    // The limit counts frames already in the vector. After a scan restart that includes the one
    // kept fault frame.
    return walk->frames->size() >= walk->maxFrames ? DWARF_CB_ABORT : DWARF_CB_OK;
}

// Whether the bytes before address end in a call instruction: a direct call (E8 and a 32-bit
// offset), or an indirect one (FF /2) through a register or memory, with whatever its ModRM, SIB
// and displacement bytes add.
bool FollowsCallInstruction(pid_t pid, uint64_t address)
{
    // Eight bytes cover the longest form checked (FF, ModRM, SIB, disp32 = 7 bytes) and the 5-byte
    // E8 form. The address < 8 test keeps the subtraction from wrapping.
    uint8_t before[8] = {};
    if (address < sizeof(before) || !ReadProcessMemory(pid, address - sizeof(before), before, sizeof(before)))
        return false;
    // at(n) is the byte n places before address; at(1) is the last byte.
    const auto at = [&](int back) { return before[sizeof(before) - static_cast<size_t>(back)]; };
    if (at(5) == 0xE8)
        return true;
    // Tries each start 2 to 7 bytes back that holds FF, works out the length its ModRM implies,
    // and accepts when that instruction would end exactly at address. Example: FF D0 gives mod 3,
    // reg 2, rm 0, so 2 bytes; FF 55 08 gives mod 1, rm 5, so 2+1 = 3 bytes.
    for (int length = 2; length <= 7; ++length) {
        if (at(length) != 0xFF)
            continue;
        const uint8_t modrm = at(length - 1);
        const int mod = modrm >> 6;
        const int rm = modrm & 7;
        // Only the reg field 2 form of FF is a call; other FF forms are skipped.
        if (((modrm >> 3) & 7) != 2)
            continue;
        // The FF opcode plus its ModRM byte.
        int expected = 2;
        if (mod != 3 && rm == 4) {
            ++expected; // a SIB byte
            // at(length - 2) is the SIB byte, which follows the ModRM.
            if (length > 2 && mod == 0 && (at(length - 2) & 7) == 5)
                expected += 4; // no base: a 32-bit displacement
        }
        // A 32-bit displacement: relative to the next instruction (mod 0, rm 5) or to a register
        // (mod 2); an 8-bit one with mod 1.
        if ((mod == 0 && rm == 5) || mod == 2)
            expected += 4;
        else if (mod == 1)
            expected += 1;
        // No other length is accepted; a word that merely contains FF or E8 further back does not
        // count.
        if (expected == length)
            return true;
    }
    // No call form ends at address.
    return false;
}

// How far up the stack a scan for a return address looks.
constexpr uint64_t kMaxScanBytes = uint64_t(64) * 1024;

// The first word at or above stackPointer that points just after a call instruction in one of the
// process's modules: the return address a call left before it jumped where no module is. Its
// place on the stack goes to slot. False when none is found within the scan's reach.
bool ScanForReturnAddress(Dwfl* dwfl, pid_t pid, uint64_t stackPointer, uint64_t& returnAddress, uint64_t& slot)
{
    // Starts at the stack pointer rounded down to 8 and steps one word at a time, up to 64 KiB
    // above it.
    for (uint64_t at = stackPointer & ~uint64_t(7); at < stackPointer + kMaxScanBytes; at += 8) {
        uint64_t word = 0;
        if (!ReadProcessMemory(pid, at, &word, sizeof(word)))
            return false; // the end of the stack
        // A word is taken only if it is nonzero, lies inside a reported module, lies in an
        // executable mapping and follows a call. Together these reject most stale data and
        // pointers that only happen to point into code.
        if (word != 0 && dwfl_addrmodule(dwfl, word) && IsExecutableAddress(pid, word)
            && FollowsCallInstruction(pid, word)) {
            returnAddress = word;
            slot = at;
            return true;
        }
    }
    return false;
}

// Walks the thread from the registers of state, recording its frames.
void WalkThread(pid_t pid, WalkState& state)
{
    // The thread state can be attached once per session; each walk starts a fresh one.
    Dwfl* dwfl = dwfl_begin(&kProcessCallbacks);
    // Without a session, state.frames is left as it was.
    if (!dwfl)
        return;
    dwfl_report_begin(dwfl);
    // Reports the modules from /proc/<pid>/maps; the walk cannot resolve frames in modules that
    // are not reported here.
    dwfl_linux_proc_report(dwfl, pid);
    dwfl_report_end(dwfl, nullptr, nullptr);
    // If attaching fails, nothing is recorded. dwfl_end runs either way, and the recorded frames
    // hold only plain values.
    if (dwfl_attach_state(dwfl, nullptr, pid, &kThreadCallbacks, &state))
        dwfl_getthread_frames(dwfl, state.tid, RecordFrame, &state);
    dwfl_end(dwfl);
}

// A small evaluator for the DWARF expressions that give variable locations, frame bases and
// canonical frame addresses. Anything it does not know makes the location unknown.
struct Location {
    // For Memory, value is an address; for Register, it is a DWARF register number, not the
    // register's contents.
    enum Kind { Unknown, Memory, Register } kind = Unknown;
    uint64_t value = 0;
    // Set when the address came from a register, the frame base or the CFA; EnumerateVariables
    // reports it as frameRelative.
    bool registerRelative = false;
};

// Gives Evaluate what its operators need: the frame's registers and CFA, pid for DW_OP_deref, the
// module bias for DW_OP_addr and the frame base for DW_OP_fbreg.
struct EvalContext {
    const StackFrame* frame = nullptr;
    pid_t pid = 0;
    uint64_t bias = 0;
    uint64_t frameBase = 0;
    bool frameBaseKnown = false;
};

// False for register numbers past the table, and for registers the unwinder did not recover.
bool FrameRegister(const StackFrame& frame, unsigned reg, uint64_t* value)
{
    if (reg >= static_cast<unsigned>(kDwarfRegisterCount) || !(frame.knownRegisters & (1u << reg)))
        return false;
    *value = frame.registers[reg];
    return true;
}

// Runs ops on a small value stack and returns the top as a memory address. Any unsupported
// operator, missing input or empty result returns the default Unknown.
Location Evaluate(const Dwarf_Op* ops, size_t count, const EvalContext& ctx)
{
    Location result;
    // Holds at most 16 values; a push beyond that is dropped.
    uint64_t stack[16];
    size_t depth = 0;
    auto push = [&](uint64_t v) {
        if (depth < 16)
            stack[depth++] = v;
        return depth <= 16;
    };
    for (size_t i = 0; i < count; ++i) {
        const Dwarf_Op& op = ops[i];
        const uint8_t atom = op.atom;
        uint64_t value = 0;
        if (atom >= DW_OP_reg0 && atom <= DW_OP_reg31) {
            // DW_OP_regN is accepted only as the whole expression, where it means the value lives
            // in that register.
            if (count != 1)
                return {};
            result.kind = Location::Register;
            result.value = atom - DW_OP_reg0;
            return result;
        }
        // Example: rbp = 0x7ffc1000 and DW_OP_breg6 -24 push 0x7ffc0fe8. The offset is cast to
        // signed first, so negative offsets subtract.
        if (atom >= DW_OP_breg0 && atom <= DW_OP_breg31) {
            if (!FrameRegister(*ctx.frame, atom - DW_OP_breg0, &value))
                return {};
            push(value + static_cast<uint64_t>(static_cast<int64_t>(op.number)));
            result.registerRelative = true;
            continue;
        }
        if (atom >= DW_OP_lit0 && atom <= DW_OP_lit31) {
            push(atom - DW_OP_lit0);
            continue;
        }
        switch (atom) {
        case DW_OP_regx:
            if (count != 1)
                return {};
            result.kind = Location::Register;
            result.value = op.number;
            return result;
        case DW_OP_bregx:
            if (!FrameRegister(*ctx.frame, static_cast<unsigned>(op.number), &value))
                return {};
            push(value + static_cast<uint64_t>(static_cast<int64_t>(op.number2)));
            result.registerRelative = true;
            break;
        case DW_OP_addr:
            // A static address in the module's file is moved by the module's load bias to its
            // address in the process.
            push(op.number + ctx.bias);
            break;
        case DW_OP_fbreg:
            // Only EnumerateVariables supplies a frame base; in ComputeCfa this operator makes the
            // CFA unknown.
            if (!ctx.frameBaseKnown)
                return {};
            push(ctx.frameBase + static_cast<uint64_t>(static_cast<int64_t>(op.number)));
            result.registerRelative = true;
            break;
        case DW_OP_call_frame_cfa:
            // cfa stays 0 until ComputeCfa or WalkStack's fallback fills it, so 0 means unknown
            // here.
            if (ctx.frame->cfa == 0)
                return {};
            push(ctx.frame->cfa);
            result.registerRelative = true;
            break;
        case DW_OP_const1u:
        case DW_OP_const2u:
        case DW_OP_const4u:
        case DW_OP_const8u:
        case DW_OP_constu:
        case DW_OP_const1s:
        case DW_OP_const2s:
        case DW_OP_const4s:
        case DW_OP_const8s:
        case DW_OP_consts:
            // Every constant form pushes op.number as libdw decoded it.
            push(op.number);
            break;
        case DW_OP_plus_uconst:
            if (depth == 0)
                return {};
            stack[depth - 1] += op.number;
            break;
        case DW_OP_plus:
        case DW_OP_minus:
            if (depth < 2)
                return {};
            --depth;
            // DW_OP_minus takes the top from the value below it: with stack [100, 8] the result is
            // 92.
            stack[depth - 1] = atom == DW_OP_plus ? stack[depth - 1] + stack[depth] : stack[depth - 1] - stack[depth];
            break;
        case DW_OP_deref:
            // Reads one 8-byte word from the process; an unreadable address makes the location
            // unknown.
            if (depth == 0 || !ReadProcessMemory(ctx.pid, stack[depth - 1], &value, sizeof(value)))
                return {};
            stack[depth - 1] = value;
            break;
        default:
            return {}; // values that are not in memory (stack values, pieces, entry values)
        }
    }
    if (depth == 0)
        return {};
    result.kind = Location::Memory;
    result.value = stack[depth - 1];
    return result;
}

// Tries .debug_frame first, then .eh_frame; the first one that has a row for the pc and whose CFA
// rule evaluates to a memory value wins. Example: rule rsp+16 with rsp = 0x7ffc0f00 gives cfa
// 0x7ffc0f10.
bool ComputeCfa(Dwfl_Module* module, StackFrame& frame, pid_t pid)
{
    const Dwarf_Addr pc = frame.LookupPc();
    for (int source = 0; source < 2; ++source) {
        Dwarf_Addr bias = 0;
        Dwarf_CFI* cfi = source == 0 ? dwfl_module_dwarf_cfi(module, &bias) : dwfl_module_eh_cfi(module, &bias);
        if (!cfi)
            continue;
        Dwarf_Frame* cfiFrame = nullptr;
        // The table is keyed by file addresses, so the load bias is removed from the pc.
        if (dwarf_cfi_addrframe(cfi, pc - bias, &cfiFrame) != 0)
            continue;
        Dwarf_Op* ops = nullptr;
        size_t count = 0;
        bool ok = false;
        if (dwarf_frame_cfa(cfiFrame, &ops, &count) == 0) {
            EvalContext ctx;
            ctx.frame = &frame;
            ctx.pid = pid;
            const Location cfa = Evaluate(ops, count, ctx);
            if (cfa.kind == Location::Memory) {
                frame.cfa = cfa.value;
                ok = true;
            }
        }
        // dwarf_cfi_addrframe hands over an allocated frame; it is freed on both the success and
        // failure paths.
        free(cfiFrame);
        if (ok)
            return true;
    }
    return false;
}

// A null Dwarf handle, or an offset with no entry behind it, gives false.
bool GetDie(TypeRef ref, Dwarf_Die* die)
{
    return ref.dwarf && dwarf_offdie(static_cast<Dwarf*>(ref.dwarf), ref.offset, die) != nullptr;
}

// The bias travels with every ref derived from a variable, so the module's load bias stays with
// entries found from it.
TypeRef MakeRef(Dwarf_Die* die, uint64_t bias)
{
    TypeRef ref;
    ref.dwarf = dwarf_cu_getdwarf(die->cu);
    ref.offset = dwarf_dieoffset(die);
    ref.bias = bias;
    return ref;
}

bool TypeOf(Dwarf_Die* die, Dwarf_Die* type)
{
    Dwarf_Attribute attr;
    // The integrate form also follows abstract origins and specifications, so inlined and
    // out-of-line entries find their type.
    return dwarf_attr_integrate(die, DW_AT_type, &attr) && dwarf_formref_die(&attr, type);
}

// Follows typedefs and qualifiers to the type that decides layout and value. False for void.
bool ResolveType(Dwarf_Die* die, Dwarf_Die* resolved)
{
    Dwarf_Die current = *die;
    // A chain longer than 32 links gives false instead of looping forever.
    for (int guard = 0; guard < 32; ++guard) {
        switch (dwarf_tag(&current)) {
        case DW_TAG_typedef:
        case DW_TAG_const_type:
        case DW_TAG_volatile_type:
        case DW_TAG_restrict_type:
        case DW_TAG_atomic_type: {
            Dwarf_Die next;
            // A typedef or qualifier with no DW_AT_type names void, so this ends as false.
            if (!TypeOf(&current, &next))
                return false;
            current = next;
            break;
        }
        default:
            *resolved = current;
            return true;
        }
    }
    return false;
}

// A member or variable entry stands for its type; a type entry for itself.
bool TypeOfEntry(Dwarf_Die* die, Dwarf_Die* resolved)
{
    const int tag = dwarf_tag(die);
    // These tags describe an object that has a type; every other entry is itself a type.
    if (tag == DW_TAG_member || tag == DW_TAG_variable || tag == DW_TAG_formal_parameter || tag == DW_TAG_inheritance) {
        Dwarf_Die type;
        return TypeOf(die, &type) && ResolveType(&type, resolved);
    }
    return ResolveType(die, resolved);
}

bool IsRecordTag(int tag)
{
    return tag == DW_TAG_structure_type || tag == DW_TAG_class_type || tag == DW_TAG_union_type;
}

// Writes a C-like spelling with the pointee first. Example: a pointer to a const char entry gives
// "const " + "char" + "*" = "const char*".
void AppendTypeName(Dwarf_Die* die, std::string& out, int depth)
{
    if (depth > kMaxTypeNameDepth || out.size() > kMaxTypeNameLength)
        return;
    const int tag = dwarf_tag(die);
    Dwarf_Die inner;
    const bool hasInner = TypeOf(die, &inner);
    switch (tag) {
    case DW_TAG_pointer_type:
    case DW_TAG_reference_type:
    case DW_TAG_rvalue_reference_type:
        if (hasInner)
            AppendTypeName(&inner, out, depth + 1);
        else
            out += "void";
        out += tag == DW_TAG_pointer_type ? "*" : tag == DW_TAG_reference_type ? "&" : "&&";
        return;
    case DW_TAG_const_type:
    case DW_TAG_volatile_type:
        out += tag == DW_TAG_const_type ? "const " : "volatile ";
        if (hasInner)
            AppendTypeName(&inner, out, depth + 1);
        else
            out += "void";
        return;
    case DW_TAG_array_type:
        if (hasInner)
            AppendTypeName(&inner, out, depth + 1);
        // Array bounds are not read, so every array shows as "[]".
        out += "[]";
        return;
    case DW_TAG_subroutine_type:
        out += "function";
        return;
    default:
        if (const char* name = dwarf_diename(die))
            out += name;
        return;
    }
}

// Maps a base type's DW_AT_encoding to a bt code. A missing or unreadable encoding gives btNoType.
int BasicTypeOfEncoding(Dwarf_Die* base)
{
    Dwarf_Attribute attr;
    Dwarf_Word encoding = 0;
    if (!dwarf_attr(base, DW_AT_encoding, &attr) || dwarf_formudata(&attr, &encoding) != 0)
        return btNoType;
    const char* name = dwarf_diename(base);
    // Any name containing "long" ("long int", "unsigned long", "long long int") picks the long
    // variants.
    const bool isLong = name && std::string(name).find("long") != std::string::npos;
    Dwarf_Word size = 0;
    if (dwarf_attr(base, DW_AT_byte_size, &attr))
        dwarf_formudata(&attr, &size);
    switch (encoding) {
    case DW_ATE_signed_char:
    case DW_ATE_unsigned_char:
        return btChar;
    case DW_ATE_UTF:
        // A 1-byte UTF type counts as char, and any other size as a wide char.
        return size == 1 ? btChar : btWChar;
    case DW_ATE_signed:
        return isLong ? btLong : btInt;
    case DW_ATE_unsigned:
        return isLong ? btULong : btUInt;
    case DW_ATE_float:
        return btFloat;
    case DW_ATE_boolean:
        return btBool;
    case DW_ATE_complex_float:
        return btComplex;
    default:
        return btNoType;
    }
}

std::string Demangle(const char* name)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    // Names that do not demangle, such as plain C symbols, are returned as given.
    std::string result = status == 0 && demangled ? demangled : name;
    free(demangled);
    if (result.size() > kMaxNameLength)
        result.resize(kMaxNameLength);
    return result;
}

} // namespace

CSymbolEngine::CSymbolEngine() = default;

CSymbolEngine::~CSymbolEngine()
{
    Cleanup();
}

// Drops any earlier session first. If module reporting fails, Cleanup leaves m_dwfl null and m_pid
// 0, so every later call returns empty or false.
bool CSymbolEngine::Initialize(pid_t pid)
{
    Cleanup();
    m_dwfl = dwfl_begin(&kProcessCallbacks);
    if (!m_dwfl)
        return false;
    dwfl_report_begin(m_dwfl);
    const int reported = dwfl_linux_proc_report(m_dwfl, pid);
    if (dwfl_report_end(m_dwfl, nullptr, nullptr) != 0 || reported != 0) {
        Cleanup();
        return false;
    }
    m_pid = pid;
    return true;
}

// Can be called any number of times; the destructor and Initialize both rely on this.
void CSymbolEngine::Cleanup()
{
    if (m_dwfl)
        dwfl_end(m_dwfl);
    m_dwfl = nullptr;
    m_pid = 0;
}

// Returns at most maxFrames frames, innermost first, each with a CFA when one can be found.
std::vector<StackFrame> CSymbolEngine::WalkStack(pid_t tid, const CrashRecord& r, size_t maxFrames)
{
    std::vector<StackFrame> frames;
    if (!m_dwfl || maxFrames == 0)
        return frames;
    WalkState state;
    state.tid = tid;
    state.frames = &frames;
    state.maxFrames = maxFrames;
    // Lists the crash record's registers in x86-64 DWARF numbering order, so state.registers[i] is
    // DWARF register i.
    const int order[kDwarfRegisterCount]
        = { kRax, kRdx, kRcx, kRbx, kRsi, kRdi, kRbp, kRsp, kR8, kR9, kR10, kR11, kR12, kR13, kR14, kR15, kRip };
    for (int i = 0; i < kDwarfRegisterCount; ++i)
        state.registers[i] = r.registers[order[i]];
    WalkThread(m_pid, state);
    // A fault outside every module (a call through a null or stale pointer) has no frame
    // description to unwind from: the walk goes on from the return address that the call left on
    // the stack, as if that call had just returned.
    if (frames.size() < maxFrames && (frames.empty() || !IsExecutableAddress(m_pid, frames[0].pc))) {
        uint64_t returnAddress = 0;
        uint64_t slot = 0;
        // Scans upward from the fault's own stack pointer, which still holds the value the crash
        // record gave.
        if (ScanForReturnAddress(m_dwfl, m_pid, state.registers[kDwarfRsp], returnAddress, slot)) {
            // With no frames at all, a fault frame is made from the raw rip so the report still
            // shows where the fault happened.
            if (frames.empty()) {
                StackFrame fault;
                fault.pc = state.registers[kDwarfRip];
                fault.activation = true;
                frames.push_back(fault);
            }
            // Keeps only the fault frame and drops frames the first walk guessed from the bad pc.
            frames.resize(1);
            state.registers[kDwarfRip] = returnAddress;
            // Simulates the return: the pc becomes the return address and the stack pointer moves
            // past its slot. Example: slot 0x7ffc0f08 gives rsp 0x7ffc0f10.
            state.registers[kDwarfRsp] = slot + 8;
            // Resets the state so NextThread reports the thread again and RecordFrame marks the
            // restarted walk's first frame as scanned.
            state.threadGiven = false;
            state.scanned = true;
            state.recorded = 0;
            WalkThread(m_pid, state);
        }
    }
    for (StackFrame& frame : frames) {
        // Frames outside every reported module keep cfa 0 here and may get it in the next loop.
        if (Dwfl_Module* module = dwfl_addrmodule(m_dwfl, frame.LookupPc()))
            ComputeCfa(module, frame, m_pid);
    }
    // Where no frame description says it, the caller's stack pointer is the callee's CFA.
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
        // Only fills gaps; a CFA from a frame description always stays.
        if (frames[i].cfa == 0 && (frames[i + 1].knownRegisters & (1u << kDwarfRsp)))
            frames[i].cfa = frames[i + 1].registers[kDwarfRsp];
    }
    return frames;
}

// Gives the symbol that covers address and the distance from the symbol's start; false when no
// module or symbol covers it.
bool CSymbolEngine::SymbolFromAddress(uint64_t address, std::string& name, uint64_t& displacement)
{
    Dwfl_Module* module = m_dwfl ? dwfl_addrmodule(m_dwfl, address) : nullptr;
    if (!module)
        return false;
    GElf_Off offset = 0;
    GElf_Sym symbol;
    const char* found = dwfl_module_addrinfo(module, address, &offset, &symbol, nullptr, nullptr, nullptr);
    if (!found)
        return false;
    // Versioned library symbols carry their version ("__libc_start_main@@GLIBC_2.34").
    std::string plain = found;
    // A name that starts with '@' is kept whole.
    if (const size_t at = plain.find('@'); at != std::string::npos && at > 0)
        plain.resize(at);
    name = Demangle(plain.c_str());
    displacement = offset;
    return true;
}

bool CSymbolEngine::LineFromAddress(uint64_t address, std::string& file, unsigned& line)
{
    Dwfl_Module* module = m_dwfl ? dwfl_addrmodule(m_dwfl, address) : nullptr;
    Dwfl_Line* found = module ? dwfl_module_getsrc(module, address) : nullptr;
    if (!found)
        return false;
    int lineNumber = 0;
    const char* source = dwfl_lineinfo(found, nullptr, &lineNumber, nullptr, nullptr, nullptr);
    // An entry with no line number counts as no line at all.
    if (!source || lineNumber <= 0)
        return false;
    file = source;
    // A file compiled with a relative name (ccache's base_dir, out-of-tree builds) is named
    // relative to its unit's compile folder; join them so the report names a file one can open.
    const char* compileDir = dwfl_line_comp_dir(found);
    if (!file.empty() && file.front() != '/' && compileDir && *compileDir)
        file = std::string(compileDir) + '/' + file;
    if (file.size() > kMaxNameLength)
        file.resize(kMaxNameLength);
    line = static_cast<unsigned>(lineNumber);
    return true;
}

// Calls visit for each parameter of the function holding the frame's pc, then for each local
// variable live there.
void CSymbolEngine::EnumerateVariables(const StackFrame& frame, const std::function<void(const VariableInfo&)>& visit)
{
    const uint64_t pc = frame.LookupPc();
    Dwfl_Module* module = m_dwfl ? dwfl_addrmodule(m_dwfl, pc) : nullptr;
    if (!module)
        return;
    Dwarf_Addr bias = 0;
    Dwarf_Die* cu = dwfl_module_addrdie(module, pc, &bias);
    if (!cu)
        return;
    Dwarf_Die* scopes = nullptr;
    // scopes runs from the innermost scope outward and is allocated by libdw; every return after
    // this point frees it.
    const int count = dwarf_getscopes(cu, pc - bias, &scopes);
    if (count <= 0)
        return;
    int function = -1;
    int frameBaseScope = -1;
    // function is the innermost subprogram or inlined call. frameBaseScope is the first subprogram
    // outward, because inlined code uses the frame base of the function it was inlined into.
    // Example: [block, inlined, subprogram, unit] gives function 1 and frameBaseScope 2.
    for (int i = 0; i < count; ++i) {
        const int tag = dwarf_tag(&scopes[i]);
        if (function < 0 && (tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine))
            function = i;
        if (tag == DW_TAG_subprogram) {
            frameBaseScope = i;
            break;
        }
    }
    if (function < 0) {
        free(scopes);
        return;
    }

    EvalContext ctx;
    ctx.frame = &frame;
    ctx.pid = m_pid;
    ctx.bias = bias;
    Dwarf_Attribute attr;
    if (frameBaseScope >= 0 && dwarf_attr_integrate(&scopes[frameBaseScope], DW_AT_frame_base, &attr)) {
        Dwarf_Op* ops = nullptr;
        size_t length = 0;
        // Asks for the single expression in effect at this pc, so location lists give their
        // current entry.
        if (dwarf_getlocation_addr(&attr, pc - bias, &ops, &length, 1) == 1) {
            const Location base = Evaluate(ops, length, ctx);
            if (base.kind == Location::Memory) {
                ctx.frameBase = base.value;
                ctx.frameBaseKnown = true;
            } else if (base.kind == Location::Register) {
                // A frame base held in a register takes that register's value, provided the
                // unwinder recovered it.
                ctx.frameBaseKnown = FrameRegister(frame, static_cast<unsigned>(base.value), &ctx.frameBase);
            }
        }
    }

    // Parameters first, then the locals from the function's own scope inwards.
    for (int pass = 0; pass < 2; ++pass) {
        // Pass 0 reads only the function's own scope; pass 1 goes from that scope inward to the
        // innermost block.
        for (int i = function; i >= 0; --i) {
            if (pass == 0 && i != function)
                break;
            Dwarf_Die child;
            if (dwarf_child(&scopes[i], &child) != 0)
                continue;
            do {
                const int tag = dwarf_tag(&child);
                if ((pass == 0 && tag != DW_TAG_formal_parameter) || (pass == 1 && tag != DW_TAG_variable))
                    continue;
                // Declarations have no storage of their own at this point.
                if (dwarf_hasattr(&child, DW_AT_declaration))
                    continue;
                VariableInfo info;
                const char* name = dwarf_diename(&child);
                info.name = name ? name : "";
                if (info.name.size() > kMaxNameLength)
                    info.name.resize(kMaxNameLength);
                info.parameter = tag == DW_TAG_formal_parameter;
                Dwarf_Die type;
                if (!TypeOf(&child, &type))
                    continue;
                info.type = MakeRef(&type, bias);
                info.size = TypeLength(info.type);
                if (!dwarf_attr_integrate(&child, DW_AT_location, &attr))
                    continue; // optimised away
                Dwarf_Op* ops = nullptr;
                size_t length = 0;
                if (dwarf_getlocation_addr(&attr, pc - bias, &ops, &length, 1) != 1)
                    continue; // not live at this address
                const Location where = Evaluate(ops, length, ctx);
                if (where.kind == Location::Unknown)
                    continue;
                // For a register location, address holds the register number, not an address.
                info.inRegister = where.kind == Location::Register;
                info.frameRelative = where.registerRelative;
                info.address = where.value;
                visit(info);
            } while (dwarf_siblingof(&child, &child) == 0);
        }
    }
    free(scopes);
}

// Members, variables and parameters give their own name, not their type's. An inheritance entry
// gives its base class's spelling, and any type entry gives its own spelling.
std::string CSymbolEngine::TypeName(TypeRef ref)
{
    Dwarf_Die die;
    if (!GetDie(ref, &die))
        return {};
    const int tag = dwarf_tag(&die);
    std::string name;
    if (tag == DW_TAG_member || tag == DW_TAG_variable || tag == DW_TAG_formal_parameter) {
        if (const char* own = dwarf_diename(&die))
            name = own;
    } else if (tag == DW_TAG_inheritance) {
        Dwarf_Die base;
        if (TypeOf(&die, &base))
            AppendTypeName(&base, name, 0);
    } else {
        AppendTypeName(&die, name, 0);
    }
    if (name.size() > kMaxTypeNameLength)
        name.resize(kMaxTypeNameLength);
    return name;
}

// Collects a record's non-static members and base classes, up to maxChildren; false when ref is
// not a record or none are kept.
bool CSymbolEngine::TypeChildren(TypeRef ref, std::vector<TypeRef>& children, size_t maxChildren)
{
    children.clear();
    Dwarf_Die die;
    Dwarf_Die type;
    if (!GetDie(ref, &die) || !TypeOfEntry(&die, &type) || !IsRecordTag(dwarf_tag(&type)))
        return false;
    Dwarf_Die child;
    if (dwarf_child(&type, &child) != 0)
        return false;
    do {
        const int tag = dwarf_tag(&child);
        if (tag != DW_TAG_member && tag != DW_TAG_inheritance)
            continue;
        // Static members have no place in the object.
        if (dwarf_hasattr(&child, DW_AT_declaration) || dwarf_hasattr(&child, DW_AT_external))
            continue;
        children.push_back(MakeRef(&child, ref.bias));
    } while (children.size() < maxChildren && dwarf_siblingof(&child, &child) == 0);
    return !children.empty();
}

// Reads the offset either as a constant or as a single DW_OP_plus_uconst expression; any other
// form gives 0.
uint64_t CSymbolEngine::ChildOffset(TypeRef child)
{
    Dwarf_Die die;
    Dwarf_Attribute attr;
    if (!GetDie(child, &die) || !dwarf_attr(&die, DW_AT_data_member_location, &attr))
        return 0; // union members and the first base sit at the start
    Dwarf_Word offset = 0;
    if (dwarf_formudata(&attr, &offset) == 0)
        return offset;
    Dwarf_Op* ops = nullptr;
    size_t count = 0;
    if (dwarf_getlocation(&attr, &ops, &count) == 0 && count == 1 && ops[0].atom == DW_OP_plus_uconst)
        return ops[0].number;
    return 0;
}

// For pointers, references and arrays this gives the resolved element type; for an enum, its
// underlying type as written; otherwise the entry's own resolved type.
TypeRef CSymbolEngine::TypeIdOf(TypeRef ref)
{
    Dwarf_Die die;
    Dwarf_Die type;
    if (!GetDie(ref, &die) || !TypeOfEntry(&die, &type))
        return {};
    const int tag = dwarf_tag(&type);
    if (tag == DW_TAG_pointer_type || tag == DW_TAG_reference_type || tag == DW_TAG_rvalue_reference_type
        || tag == DW_TAG_array_type) {
        Dwarf_Die inner;
        Dwarf_Die resolved;
        if (TypeOf(&type, &inner) && ResolveType(&inner, &resolved))
            return MakeRef(&resolved, ref.bias);
        return {};
    }
    if (tag == DW_TAG_enumeration_type) {
        Dwarf_Die inner;
        if (TypeOf(&type, &inner))
            return MakeRef(&inner, ref.bias);
        return {};
    }
    return MakeRef(&type, ref.bias);
}

// Uses DW_AT_byte_size when present. Pointers without it take the host's pointer size, and
// anything else uses libdw's aggregate size (arrays from their bounds); 0 when none of these
// works.
uint64_t CSymbolEngine::TypeLength(TypeRef ref)
{
    Dwarf_Die die;
    Dwarf_Die type;
    if (!GetDie(ref, &die) || !TypeOfEntry(&die, &type))
        return 0;
    const int tag = dwarf_tag(&type);
    Dwarf_Attribute attr;
    Dwarf_Word size = 0;
    if (dwarf_attr(&type, DW_AT_byte_size, &attr) && dwarf_formudata(&attr, &size) == 0)
        return size;
    if (tag == DW_TAG_pointer_type || tag == DW_TAG_reference_type || tag == DW_TAG_rvalue_reference_type)
        return sizeof(void*);
    Dwarf_Word aggregate = 0;
    return dwarf_aggregate_size(&type, &aggregate) == 0 ? aggregate : 0;
}

int CSymbolEngine::BasicTypeOf(TypeRef ref)
{
    Dwarf_Die die;
    Dwarf_Die type;
    if (!GetDie(ref, &die) || !TypeOfEntry(&die, &type))
        return btNoType;
    switch (dwarf_tag(&type)) {
    case DW_TAG_base_type:
        return BasicTypeOfEncoding(&type);
    case DW_TAG_enumeration_type: {
        Dwarf_Die underlying;
        Dwarf_Die resolved;
        if (TypeOf(&type, &underlying) && ResolveType(&underlying, &resolved)
            && dwarf_tag(&resolved) == DW_TAG_base_type)
            return BasicTypeOfEncoding(&resolved);
        // An enum whose underlying type is missing, or is not a base type, is treated as int.
        return btInt;
    }
    default:
        return btNoType;
    }
}

// A valid ref only when the entry's type is a pointer or reference to a struct, class or union,
// after typedefs and qualifiers are followed.
TypeRef CSymbolEngine::PointedRecord(TypeRef ref)
{
    Dwarf_Die die;
    Dwarf_Die type;
    if (!GetDie(ref, &die) || !TypeOfEntry(&die, &type))
        return {};
    const int tag = dwarf_tag(&type);
    if (tag != DW_TAG_pointer_type && tag != DW_TAG_reference_type && tag != DW_TAG_rvalue_reference_type)
        return {};
    Dwarf_Die inner;
    Dwarf_Die resolved;
    if (!TypeOf(&type, &inner) || !ResolveType(&inner, &resolved) || !IsRecordTag(dwarf_tag(&resolved)))
        return {};
    return MakeRef(&resolved, ref.bias);
}

bool CSymbolEngine::ReadMemory(uint64_t address, void* buffer, size_t size) const
{
    // m_pid is 0 before Initialize succeeds, so every read fails until then.
    return m_pid > 0 && ReadProcessMemory(m_pid, address, buffer, size);
}

} // namespace taluvo::debug
