// Every text the user reads, in one place per language. The window speaks Russian
// (MessagesRussian.cpp): its captions, names for screen readers, messages, prompts and tips. The
// errors of the system, of files and of the codec, the toolkit's own captions and buttons and the
// command line speak English, as the toolkit does (MessagesEnglish.cpp). Each box is in one
// language; a Russian report may quote an English reason, as the failed-copies report does.
#pragma once

#include <QString>

namespace tobrik {

namespace ru {

// The main window's captions, by the resource names of its controls and menu items. The list's
// pop-up menu repeats the Edit menu's items (N15 to N18), captions included.
struct WindowCaptions {
    QString Label1, Button1, Label2, Button2, Button3, Button4, Label4, Resizer, ProW, ProH, Pro,
        Label5, Label6, Button5, Label3, Previu;
    QString N1, N4, N9, N5, N8, N7, N14, N15, N16, N17, N18, N21, N2, N19, N3;
};
const WindowCaptions& windowCaptions();

// What a screen reader says of the controls whose caption does not say it all.
struct ScreenReaderTexts {
    QString listName, listDescription;
    QString targetName, targetDescription;
    QString browseDescription, runDescription, resizerDescription;
    QString widthName, widthDescription, heightName, heightDescription;
    QString resizeOnlyDescription, previewSwitchDescription;
    QString previewName, previewDescription;
    // The answers of the replace question.
    QString replaceYes, replaceNo, replaceIgnore;
};
const ScreenReaderTexts& screenReaderTexts();

QString aboutText();

// The batch run.
QString enterWidth();
QString enterHeight();
QString enterWidthAndHeight();
QString fillAllFields();
QString sourceMissing(const QString& source);
QString replaceQuestion(const QString& target);
QString runSucceeded();
// Copies that failed: how many, the first one's target and the system's reason.
QString copiesFailed(int count, const QString& firstTarget, const QString& firstReason);
// Where the run is: item n (0-based) of count.
QString runPosition(int n, int count);

// The target folder and mask.
QString chooseFolderCaption();
QString maskPromptCaption();
QString maskPromptText();

// The tip that shows an entry's target.
QString tipWillBeWritten(const QString& target);
QString tipNoFolder();
QString tipNoMask();
QString tipNotAnImage();
QString tipEmptyList();

// Images.
QString previewOnlyImages();
QString previewUnavailable();
QString imageWithoutSize(const QString& source);
QString newSizeTooLarge();

} // namespace ru

namespace en {

// The error box's texts for what the system, the files and the codec refuse.
QString outOfResources();
QString jpegError(int code);
QString cannotOpenFile(const QString& path, const QString& reason);
QString cannotCreateFile(const QString& path, const QString& reason);
// The files named in a folder could not be made durable: the data of the run may not be on the
// disk.
QString cannotSaveToDisk(const QString& folder, const QString& reason);
QString notAValidInteger(const QString& text);
QString listIndexOutOfBounds(int position);
QString bitmapNotValid();
QString streamReadError();
QString unknownPictureExtension(const QString& extension);
// Reasons a copy fails that no system error names.
QString sameFile();
QString notARegularFile();

// The toolkit's captions and buttons.
QString warningCaption();
QString okButton();
QString cancelButton();
QString yesButton();
QString noButton();
QString ignoreButton();

// The command line's help.
QString commandLineDescription();
QString fileArgumentDescription();

} // namespace en

} // namespace tobrik
