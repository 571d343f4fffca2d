/*
 * Implements the check context's events, its reset, and the steps that read its outcome. The
 * constructor makes two manual-reset events; the destructor closes the request and connection
 * handles and then the events. UpdateCRC32 takes the watched part's checksum either from a
 * whole-page checksum taken while reading or by cutting m_strHtml between the start and stop texts
 * converted to the body's charset. It then marks the page new when a stored checksum changed.
 * Result copies the outcome into a plain SCheckResult, and GetHtmlTitle takes the page's title out
 * of m_strHtml.
 */
#include "engine/PageCtx.h"

#include "core/DebugTracer.h"
#include "engine/CharacterReferences.h"
#include "engine/PageCharset.h"
#include "engine/WatchedPart.h"
#include "platform/base/OneLine.h"

TRACE_MODULE("CUpdater");

SPageCtx::SPageCtx()
{
    // Manual reset and not signalled at first, so once set the event stays set until it is reset.
    m_hSignalEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    m_hHandlesClosed = CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

SPageCtx::~SPageCtx()
{
    // The request is closed before the connection it was opened on.
    m_hRequest.Close();
    m_hConnect.Close();
    m_hSignalEvent.Close();
    m_hHandlesClosed.Close();
}

void SPageCtx::Reset()
{
    // The signal event is kept and only reset; the handles-closed event is not touched here.
    if (m_hSignalEvent.IsValid())
        ResetEvent(m_hSignalEvent);
    m_hRequest.Close();
    m_hConnect.Close();
    m_hNotifyWnd = nullptr;
    m_iStage = stageConnect;
    m_nGroupId = 0xFFFF;
    m_nPageId = 0xFFFF;
    m_strDescr.clear();
    m_strStartCheckMask.clear();
    m_strStopCheckMask.clear();
    m_dwErrorCode = 0;
    m_dwContentLength = 0;
    m_dwHttpStatusCode = 0;
    m_dwCheckSum = kNoChecksum;
    m_bCheckSumTaken = false;
    m_oldCutCheckSum.reset();
    m_tLastModified = kNoTime;
    m_tLastChecked = kNoTime;
    m_iStatus = statusUnknown;
    m_missingText = EMissingText::none;
    m_strHtml.clear();
    m_bTextWanted = true;
    m_bodyCharset.clear();
    m_pUpdater = nullptr;
}

DWORD SPageCtx::UpdateCRC32(const CWholePageChecksum* read)
{
    // Kept so that an empty page returns the stored checksum unchanged.
    const DWORD old = m_dwCheckSum;
    DWORD result = old;
    m_missingText = EMissingText::none;
    // Cleared first so that nothing from an earlier call remains when this one takes no checksum.
    m_bCheckSumTaken = false;
    m_oldCutCheckSum.reset();
    // The read checksum is used only when no start or stop text is set; with a start text, the
    // part is cut from m_strHtml even when read is given.
    const bool whole = read && m_strStartCheckMask.isEmpty() && m_strStopCheckMask.isEmpty();
    if (whole ? read->Empty() : m_strHtml.isEmpty()) {
        TRACE2(u"SPageCtx::GetCRC32. Html page is EMPTY.\n");
        return old;
    }
    SPartChecksums sums;
    if (whole) {
        TRACE2(u"SPageCtx::GetCRC32. StartPos: 0, StopPos: the page's end\n");
        sums = read->Finish();
    } else {
        // Converted once, because the same stop text is used both for the cut and for
        // OldCutDroppedUnits.
        const QString stopText = StoredTextInCharset(m_strStopCheckMask, m_bodyCharset);
        const SWatchedPartCut cut
            = CutWatchedPart(m_strHtml, StoredTextInCharset(m_strStartCheckMask, m_bodyCharset), stopText);
        TRACE2(u"SPageCtx::GetCRC32. StartPos: %d, StopPos: %d\n", cut.startPos, cut.stopPos);
        // A missing start text takes precedence, so stop is recorded only when the start text was
        // found; the checksums are still computed from whatever the cut returned.
        if (cut.startPos == -1)
            m_missingText = EMissingText::start;
        else if (cut.stopPos == -1)
            m_missingText = EMissingText::stop;
        sums = WatchedPartChecksums(cut.part, OldCutDroppedUnits(stopText));
    }
    // Without a checksum, result stays the old value and m_bCheckSumTaken stays false.
    if (sums.checksum) {
        result = *sums.checksum;
        m_bCheckSumTaken = true;
        m_oldCutCheckSum = sums.oldCut;
        TRACE2(u"SPageCtx::GetCRC32. Interest html part CRC: 0x%x\n", result);
    }
    // For example, if old is kNoChecksum, the first checksum is stored and the status is left
    // alone; if old is 0x1234 and result is 0x5678, the page becomes statusNew.
    if (result != old) {
        if (old != kNoChecksum)
            m_iStatus = statusNew;
        m_dwCheckSum = result;
    }
    return result;
}

SCheckResult SPageCtx::Result(const QString& url) const
{
    SCheckResult result;
    result.nGroupId = m_nGroupId;
    result.nPageId = m_nPageId;
    result.iStatus = m_iStatus;
    // The error code is atomic, so it is read with load.
    result.dwErrorCode = m_dwErrorCode.load();
    result.dwHttpStatusCode = m_dwHttpStatusCode;
    result.dwCheckSum = m_dwCheckSum;
    result.tLastModified = m_tLastModified;
    result.tLastChecked = m_tLastChecked;
    result.url = url;
    result.bCheckSumTaken = m_bCheckSumTaken;
    result.oldCutCheckSum = m_oldCutCheckSum;
    return result;
}

QString SPageCtx::GetHtmlTitle() const
{
    static const QString open = QStringLiteral("<title");
    static const QString close = QStringLiteral("</title>");
    // The tag may carry attributes: "<title" then a blank or the tag's end; "<titles>" is another.
    qsizetype tagEnd = -1;
    // For example, in "<titles>x</titles><title>A</title>" the first match is rejected because it
    // is followed by 's', and the second one is taken.
    for (qsizetype start = m_strHtml.indexOf(open, 0, Qt::CaseInsensitive); start >= 0;
         start = m_strHtml.indexOf(open, start + 1, Qt::CaseInsensitive)) {
        const qsizetype after = start + open.size();
        // The bounds check prevents indexing past the end when the text ends right after "<title".
        if (after < m_strHtml.size() && (m_strHtml[after] == u'>' || m_strHtml[after].isSpace())) {
            // If no '>' follows, tagEnd stays -1 and the title is empty.
            tagEnd = m_strHtml.indexOf(u'>', after);
            break;
        }
    }
    if (tagEnd < 0)
        return QString();
    const qsizetype from = tagEnd + 1;
    // The closing tag is searched for only after the opening tag's end.
    const qsizetype end = m_strHtml.indexOf(close, from, Qt::CaseInsensitive);
    if (end < 0)
        return QString();
    // The title becomes a description, written into the update log, the e-mail, the popup and the
    // tree: a page's line breaks or control characters in it (written as references too) must not
    // start lines of their own.
    return taluvo::SimplifiedLine(DecodeCharacterReferences(QStringView(m_strHtml).sliced(from, end - from)));
}
