#include "dialogs/SoundChoice.h"

#include "platform/base/FileStatus.h"
#include "platform/base/TextCodec.h"
#include "platform/shell/Sound.h"
#include "platform/shell/SoundFolder.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/UserApi.h"

void PlaySoundChoice(HWND owner, int kind, WORD resourceId, const QString& path)
{
    if (kind != 0 && path.isEmpty())
        return;
    // Without SND_NODEFAULT: a file that cannot be played gives the desktop's default sound.
    const BOOL played = kind == 0 ? ::PlaySound(QString::number(resourceId), nullptr, SND_RESOURCE)
                                  : ::PlaySound(path, nullptr, SND_FILENAME);
    if (played)
        return;
    // A Test that stays silent would leave the user guessing whether the sound or the speakers
    // are at fault.
    QString text = QStringLiteral("The sound could not be played");
    if (kind != 0)
        text += QStringLiteral(" from the file\n%1\n").arg(path);
    taluvo::SFileStatus status;
    if (kind != 0 && taluvo::GetFileStatus(taluvo::AnsiEncode(path).toStdString(), status) && !status.regular)
        text += QStringLiteral("It is not a regular file (a pipe, a device or a folder): only sound files are played.");
    else
        text += kind != 0 ? QStringLiteral("It is no sound file the program can play, or no sound output is available.")
                          : QStringLiteral(": no sound output is available.");
    text += QStringLiteral("\nThe program plays its sounds through the desktop's sound service (PulseAudio or "
                           "PipeWire) or the sound card (ALSA).");
    ::MessageBox(owner, text, QStringLiteral("Sound"), MB_OK | MB_ICONWARNING);
}

QString PickSoundFile(const QString& currentPath)
{
    // The folder goes where the dialog takes its starting place; the file name stays empty.
    const QString folder = taluvo::shell::SoundChooserFolder(currentPath);
    CFileDialog dlg(TRUE, u"wav", reinterpret_cast<const char16_t*>(folder.utf16()),
        OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kSoundFileFilter);
    if (dlg.DoModal(::GetActiveWindow()) != IDOK)
        return QString();
    return dlg.m_szFileName;
}
