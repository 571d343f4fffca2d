// What the two sound pages share: their Browse, which opens where the sound file lies, and playing
// the chosen sound to the end.
#pragma once

#include "platform/base/WinTypes.h"

#include <QString>

inline constexpr char16_t kSoundFileFilter[] = u"WAV files (*.wav)\0*.wav\0All Files (*.*)\0*.*\0";

// Kind 0 plays the program's sound resource; any other kind plays the file at path, and nothing
// when the path is empty. Returns when the sound has ended; a sound that could not be played is
// said in a message box over owner.
void PlaySoundChoice(HWND owner, int kind, WORD resourceId, const QString& path);

// The open-file dialog for a WAV file, owned by the active window. It opens where the sound file
// the field shows now lies, else in the desktop's sounds folder (taluvo::shell::SoundChooserFolder);
// the chosen file's full path, or a null string when cancelled.
QString PickSoundFile(const QString& currentPath);
