/*
 * Writes the call-stack section of a crash report. WriteCallStack walks the crashed thread through
 * the reporter's symbol engine and prints each frame's addresses, its symbol or module location,
 * its source line and, on request, its parameters and locals. Each variable passes through
 * ReportSymbolCallback to DescribeSymbol, which recurses through structure members with
 * DescribeTypeMembers and prints plain values with AppendValueText. Every read of the crashed
 * process's memory goes through ReadValue, which throws CReadFault on failure.
 * ReportSymbolCallback catches that fault, so an unreadable variable is named and the walk goes
 * on.
 */
#include "crash/CallStack.h"

#include "crash/CrashReporter.h"
#include "platform/base/Format.h"
#include "platform/debug/ProcessMemory.h"

#include <cstring>

using namespace taluvo::debug;

void CSymbolText::Append(const QByteArray& text)
{
    // Keeps the text below kSymbolTextSize characters, one short of it. Whatever fits is appended
    // and the rest is dropped; with room for 10, a 25-byte append keeps its first 10.
    const qsizetype room = static_cast<qsizetype>(kSymbolTextSize) - 1 - m_text.size();
    if (room <= 0)
        return;
    m_text.append(text.left(room));
}

namespace {

template <typename T> T ReadValue(CSymbolEngine& engine, uint64_t address)
{
    // Throwing on a failed read keeps a zero or partial value from being printed as if it were
    // real.
    T value {};
    if (!engine.ReadMemory(address, &value, sizeof(value)))
        throw CReadFault { address };
    return value;
}

} // namespace

void WriteCallStack(CCrashReporter& reporter, const CrashRecord& record, bool withLocals)
{
    reporter.ReportPrintf(u"\r\nCall stack:\r\n");
    reporter.ReportPrintf(u"Address           Frame             Function            SourceFile\r\n");
    CSymbolEngine& engine = reporter.SymbolEngine();
    // The walk stops at kMaxStackFrames frames.
    const std::vector<StackFrame> frames = engine.WalkStack(record.threadId, record, kMaxStackFrames);
    for (const StackFrame& frame : frames) {
        reporter.ReportPrintf(u"%016I64X  %016I64X  ", frame.pc, frame.cfa);
        // Symbol and line lookups use this address, while the printed address is the frame's pc.
        const uint64_t lookup = frame.LookupPc();
        std::string name;
        uint64_t displacement = 0;
        if (engine.SymbolFromAddress(lookup, name, displacement)) {
            // Shown against the frame's own address, as the walk reports it.
            reporter.ReportPrintf(u"%hs+%X", name, static_cast<uint32_t>(displacement + (frame.pc - lookup)));
        } else {
            // When no symbol is found, the frame is placed by module, segment and offset instead.
            char module[1024] = "";
            unsigned segment = 0;
            uint64_t offset = 0;
            LocateAddressInModule(engine.Process(), frame.pc, module, sizeof(module), &segment, &offset);
            reporter.ReportPrintf(u"%04X:%08X %hs", segment, static_cast<uint32_t>(offset), module);
        }
        std::string file;
        unsigned line = 0;
        if (engine.LineFromAddress(lookup, file, line))
            reporter.ReportPrintf(u"  %hs line %u", file, line);
        // Such a frame is a guess from what the stack holds: a reader should know.
        if (frame.scanned)
            reporter.ReportPrintf(u"  (found by scanning the stack)");
        reporter.ReportPrintf(u"\r\n");
        // Each frame's variables follow its line, separated by a blank line.
        if (withLocals) {
            engine.EnumerateVariables(
                frame, [&](const VariableInfo& symbol) { ReportSymbolCallback(reporter, symbol, frame); });
            reporter.ReportPrintf(u"\r\n");
        }
    }
}

// A CReadFault thrown at any depth of the description lands here, and the partly built text is
// dropped.
void ReportSymbolCallback(CCrashReporter& reporter, const VariableInfo& symbol, const StackFrame&)
{
    CSymbolText text;
    try {
        if (DescribeSymbol(reporter.SymbolEngine(), symbol, text))
            reporter.ReportPrintf(u"        %hs\r\n", text.Text());
    } catch (const CReadFault&) {
        reporter.ReportPrintf(u"punting on symbol %hs\r\n", symbol.name);
    }
}

// Returns false for register variables, so their text is built but not printed.
bool DescribeSymbol(CSymbolEngine& engine, const VariableInfo& symbol, CSymbolText& text)
{
    if (symbol.parameter)
        text.Append("Parameter ");
    else
        text.Append("Local ");
    text.Append(taluvo::Format("'%s'", symbol.name));
    if (symbol.inRegister)
        return false; // register variables are not shown
    bool handled = false;
    // A structure, or a pointer to one at the top level, prints its members; anything else prints
    // a single value.
    DescribeTypeMembers(engine, text, symbol.type, 0, symbol.address, handled);
    if (!handled)
        AppendValueText(engine, text, QueryBasicType(engine, symbol.type), symbol.size, symbol.address);
    return true;
}

void DescribeTypeMembers(
    CSymbolEngine& engine, CSymbolText& text, TypeRef type, int depth, uint64_t address, bool& handled)
{
    // handled becomes true only after the member list was obtained, so a plain type or the depth
    // limit leaves the caller to print a value.
    handled = false;
    const std::string name = engine.TypeName(type);
    if (!name.empty())
        text.Append(taluvo::Format(" %s", name));
    if (depth >= kMaxMemberDepth)
        return;

    // A variable that points to (or refers to) a structure shows the members it points to.
    TypeRef members = type;
    if (depth == 0) {
        // Only the variable itself is followed through a pointer: its address becomes the stored
        // pointer value, read from the process. Nested pointer members are printed as values.
        if (const TypeRef pointed = engine.PointedRecord(type); pointed.IsValid()) {
            address = ReadValue<uint64_t>(engine, address);
            members = pointed;
        }
    }
    std::vector<TypeRef> children;
    if (!engine.TypeChildren(members, children, kMaxTypeChildren))
        return;
    text.Append("\r\n");
    for (const TypeRef& child : children) {
        // Indents eight spaces per level, starting at two levels; members at depth 0 get 16
        // spaces.
        for (int i = 0; i < depth + 2; ++i)
            text.Append("        ");
        // Members of nested structures sit at the offsets of all their enclosing members.
        const uint64_t childAddress = address + engine.ChildOffset(child);
        bool childHandled = false;
        DescribeTypeMembers(engine, text, child, depth + 1, childAddress, childHandled);
        if (!childHandled) {
            AppendValueText(engine, text, QueryBasicType(engine, child), engine.TypeLength(child), childAddress);
            text.Append("\r\n");
        }
    }
    handled = true;
}

int QueryBasicType(CSymbolEngine& engine, TypeRef type)
{
    // If the type itself has no basic type, the type it is defined from is tried.
    const int basic = engine.BasicTypeOf(type);
    if (basic != btNoType)
        return basic;
    return engine.BasicTypeOf(engine.TypeIdOf(type));
}

void AppendValueText(CSymbolEngine& engine, CSymbolText& text, int basicType, uint64_t length, uint64_t address)
{
    // The value is chosen by size alone: 1, 2 and 4 bytes print as hex (4 as a float when the type
    // is float), and 8 bytes print as a double, a string or hex. Any other size prints nothing.
    switch (length) {
    case 1:
        text.Append(taluvo::Format(" = %X", ReadValue<uint8_t>(engine, address)));
        break;
    case 2:
        text.Append(taluvo::Format(" = %X", ReadValue<uint16_t>(engine, address)));
        break;
    case 4:
        if (basicType == btFloat)
            text.Append(taluvo::Format(" = %f", static_cast<double>(ReadValue<float>(engine, address))));
        else
            text.Append(taluvo::Format(" = %X", ReadValue<uint32_t>(engine, address)));
        break;
    case 8: {
        if (basicType == btFloat) {
            text.Append(taluvo::Format(" = %lf", ReadValue<double>(engine, address)));
            break;
        }
        const uint64_t value = ReadValue<uint64_t>(engine, address);
        if (basicType == btChar) {
            // A pointer to text: shown when 32 characters (or the text up to its end) can be read.
            char buffer[33];
            if (ReadStringChecked(engine.Process(), value, buffer, 32)) {
                // The terminator at index 31 caps the shown text at 31 characters.
                buffer[31] = '\0';
                text.Append(" = \"");
                text.Append(QByteArray(buffer));
                text.Append("\"");
                break;
            }
        }
        // An 8-byte non-float value, or a character pointer whose text could not be read, is
        // printed as hex.
        text.Append(taluvo::Format(" = %I64X", value));
        break;
    }
    default:
        break;
    }
}
