// The page fetch worker's test fixture: one check at a time against a real web server on
// loopback, with a window that takes the worker's notices, and what the check left in the context.
#pragma once

#include "engine/Updater.h"

#include "core/Crc32.h"
#include "core/prefs/Preferences.h"
#include "engine/CheckState.h"
#include "engine/HttpTexts.h"
#include "platform/base/KernelObjects.h"
#include "platform/base/TextCodec.h"
#include "platform/base/Time.h"
#include "platform/inet/WinInet.h"
#include "platform/ui/AtlWin.h"
#include "platform/ui/UserApi.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace taluvo::test {

// What one check left in its context, and the notices its window received.
struct Outcome {
    int status;
    DWORD error;
    DWORD http;
    DWORD checksum;
    DWORD lastModified;
    DWORD lastChecked;
    QString html;
    std::vector<WORD> states;
    std::vector<LPARAM> notices;
    EMissingText missing;
    QByteArray charset;
    std::optional<DWORD> oldCut;
    bool checksumTaken;
};

class UpdaterTest : public PageServerSuiteTest {
protected:
    static void SetUpTestSuite() { StartSuiteServer("plain"); }

    void SetUp() override
    {
        PageServerSuiteTest::SetUp();
        m_prefs.GetParam(kSendTimeout)->SetInt(5);
        m_prefs.GetParam(kRecvTimeout)->SetInt(5);
    }

    // Runs one check of url; the context starts as a page row with the given stored values.
    Outcome Check(const QString& url, DWORD storedChecksum = kNoChecksum, DWORD storedModified = kNoTime,
        const std::function<void(SPageCtx&)>& whileRunning = {}, HINTERNET session = nullptr)
    {
        SPageCtx ctx;
        ctx.Reset();
        ctx.m_nGroupId = 1;
        ctx.m_nPageId = 2;
        ctx.m_dwCheckSum = storedChecksum;
        ctx.m_tLastModified = storedModified;
        ctx.m_strStartCheckMask = m_startText;
        ctx.m_strStopCheckMask = m_stopText;
        ctx.m_bTextWanted = m_textWanted;
        ctx.m_hNotifyWnd = m_window.m_hWnd;
        ResetEvent(m_window.finished);
        ResetEvent(m_window.connected);
        m_window.notices.clear();
        {
            CUpdater updater(session ? session : m_session, &ctx, url, &m_prefs);
            ctx.m_pUpdater = &updater;
            EXPECT_TRUE(updater.Start());
            if (whileRunning)
                whileRunning(ctx);
            EXPECT_EQ(taluvo::ui::WaitServingSends(m_window.finished, m_checkLimitMs), WAIT_OBJECT_0);
            EXPECT_TRUE(updater.Wait(10000));
        }
        return { ctx.m_iStatus, ctx.m_dwErrorCode.load(), ctx.m_dwHttpStatusCode, ctx.m_dwCheckSum, ctx.m_tLastModified,
            ctx.m_tLastChecked, ctx.m_strHtml, m_window.States(), m_window.notices, ctx.m_missingText,
            ctx.m_bodyCharset, ctx.m_oldCutCheckSum, ctx.m_bCheckSumTaken };
    }

    static DWORD ChecksumOfPage(const QString& text)
    {
        // No start or stop text: the part is the whole page, escapes as the bytes they stand for.
        const QByteArray bytes = taluvo::AnsiEncode(text);
        return CCrc32::Of(bytes.constData(), static_cast<size_t>(bytes.size()));
    }

    CPreferences m_prefs;
    // How long a check may take before the test fails it.
    DWORD m_checkLimitMs = 30000;
    // The watched part's texts of the page row a check starts from.
    QString m_startText;
    QString m_stopText;
    // Whether the check's receiver reads the page's text (a dialog) or only its outcome (the main
    // window).
    bool m_textWanted = true;
};

} // namespace taluvo::test
