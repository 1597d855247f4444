// The program's own texts: the window speaks Russian.
#include "Messages.h"

#include <QStringList>

namespace tobrik::ru {

// Built on the first call only, as a function-local static whose initialisation C++ makes
// thread-safe, and returned by reference, so every caller shares the one object, which lives until
// the program ends.
const WindowCaptions& windowCaptions() {
    // Designated initialisers must name the members of WindowCaptions in their declared order, so
    // a caption added there goes in the same place here, or this does not compile.
    static const WindowCaptions c{
        .Label1 = QStringLiteral("Папка сохранения:"),
        .Button1 = QStringLiteral("Обзор..."),
        .Label2 = QStringLiteral("Работа с файлами"),
        .Button2 = QStringLiteral("Добавить файл..."),
        .Button3 = QStringLiteral("Переименовать"),
        .Button4 = QStringLiteral("Очистить"),
        .Label4 = QStringLiteral("Работа с изображениями"),
        .Resizer = QStringLiteral("Менять размер"),
        .ProW = QStringLiteral("Пропорционально W"),
        .ProH = QStringLiteral("Пропорционально H"),
        .Pro = QStringLiteral("Непропорционально"),
        .Label5 = QStringLiteral("Width (ширина)"),
        .Label6 = QStringLiteral("Height (высота)"),
        .Button5 = QStringLiteral("Изменить размер"),
        .Label3 = QStringLiteral("Предпросмотр изображений"),
        .Previu = QStringLiteral("Вкл."),
        .N1 = QStringLiteral("Файл"),
        .N4 = QStringLiteral("Добавить..."),
        .N9 = QStringLiteral("Выбрать папку..."),
        .N5 = QStringLiteral("Переименовать"),
        .N8 = QStringLiteral("Очистить"),
        .N7 = QStringLiteral("Выход"),
        .N14 = QStringLiteral("Правка"),
        .N15 = QStringLiteral("Вырезать"),
        .N16 = QStringLiteral("Копировать"),
        .N17 = QStringLiteral("Вставить"),
        .N18 = QStringLiteral("Удалить"),
        .N21 = QStringLiteral("Сортировать"),
        .N2 = QStringLiteral("Справка"),
        .N19 = QStringLiteral("Справка..."),
        .N3 = QStringLiteral("О программе..."),
    };
    return c;
}

// One shared object made on first use, like windowCaptions; its designated initialisers must also
// follow the members' declared order.
const ScreenReaderTexts& screenReaderTexts() {
    static const ScreenReaderTexts t{
        .listName = QStringLiteral("Список файлов"),
        .listDescription = QStringLiteral(
            "Файлы, которые будут записаны, по порядку. Подсказка у файла показывает, под каким "
            "именем он будет записан; двойной щелчок открывает файл."),
        .targetName = QStringLiteral("Папка сохранения"),
        .targetDescription = QStringLiteral(
            "Папка, разделитель и маска имени: * — номер файла в списке, ? — символ имени файла "
            "на том же месте, ? в конце — его расширение."),
        .browseDescription = QStringLiteral("Выбрать папку сохранения и ввести маску имени."),
        .runDescription = QStringLiteral(
            "Копирует каждый файл списка в папку сохранения под именем по маске; с «Менять "
            "размер» записывает изображения уменьшенными."),
        .resizerDescription = QStringLiteral(
            "С этим флажком «Переименовать» записывает только изображения JPEG и BMP, меняя их "
            "размер; остальные файлы пропускаются."),
        .widthName = QStringLiteral("Ширина"),
        .widthDescription = QStringLiteral("Ширина изображений в пикселях."),
        .heightName = QStringLiteral("Высота"),
        .heightDescription = QStringLiteral("Высота изображений в пикселях."),
        .resizeOnlyDescription = QStringLiteral(
            "Работает только при включённом «Менять размер»: записывает изображения списка с "
            "новым размером в папку сохранения под их собственными именами."),
        .previewSwitchDescription =
            QStringLiteral("Показывать текущий файл списка в окне предпросмотра."),
        .previewName = QStringLiteral("Предпросмотр"),
        .previewDescription = QStringLiteral("Текущий файл списка; щелчок открывает его."),
        .replaceYes = QStringLiteral("Заменить этот файл."),
        .replaceNo = QStringLiteral("Пропустить этот файл."),
        .replaceIgnore =
            QStringLiteral("Пропустить этот файл, а все следующие заменять без вопросов."),
    };
    return t;
}

QString aboutText() {
    // Indents a line by a fixed count of spaces: line(17, x) gives 17 spaces followed by x.
    const auto line = [](int spaces, const QString& text) { return QString(spaces, u' ') + text; };
    // The five lines are joined with carriage returns, the separator every multi-line text in this
    // file uses.
    return QStringList{line(17, QStringLiteral("Tobrik Professional 2.0")),
                       line(20, QStringLiteral("© Разработчики Tobrik")),
                       line(17, QStringLiteral("Автор: команда Tobrik")),
                       QStringLiteral("Программа пакетного переименования файлов."),
                       line(33, QStringLiteral("21.12.09"))}
        .join(u'\r');
}

QString enterWidth() {
    return QStringLiteral("Введите ширину изображений!");
}

QString enterHeight() {
    return QStringLiteral("Введите высоту изображений!");
}

QString enterWidthAndHeight() {
    return QStringLiteral("Введите ширину и высоту изображений!");
}

QString fillAllFields() {
    return QStringLiteral("Заполните все поля ввода!");
}

QString sourceMissing(const QString& source) {
    // Joined by concatenation rather than arg, so a file name that itself contains "%1" reaches
    // the message unchanged.
    return QStringLiteral("Файл ") + source + QStringLiteral(" не существует!");
}

QString replaceQuestion(const QString& target) {
    // The target name goes on a line of its own after the question.
    return QStringLiteral("Файл уже существует. Заменить? \r") + target;
}

QString runSucceeded() {
    return QStringLiteral("Операция успешно завершена!");
}

QString copiesFailed(int count, const QString& firstTarget, const QString& firstReason) {
    // Three lines: the count of failed copies, then the first failed target, then its reason.
    // Count 3 with target t and reason r gives "…файлов: 3." then "Первый из них: t" then r.
    // Concatenation keeps any % in the names intact.
    return QStringLiteral("Не удалось скопировать файлов: ") + QString::number(count) +
           QStringLiteral(".\rПервый из них: ") + firstTarget + u'\r' + firstReason;
}

QString runPosition(int n, int count) {
    // n is zero-based and shown one-based: n = 0 with count = 5 gives "1 из 5". The chained arg
    // calls insert only digits, so no inserted text can hold a mark.
    return QStringLiteral("%1 из %2").arg(n + 1).arg(count);
}

QString chooseFolderCaption() {
    return QStringLiteral("Выберите папку...");
}

QString maskPromptCaption() {
    return QStringLiteral("Маска файла");
}

QString maskPromptText() {
    // The adjacent literals join into one; the two \r split the prompt into three lines, one for
    // the request and one for each mask sign.
    return QStringLiteral("Введите маску файла...\r* - порядковый номер, начиная с 0\r"
                          "? - тот же символ или расширение, что и в исходном");
}

QString tipWillBeWritten(const QString& target) {
    // Concatenated like sourceMissing, so the target path is never scanned for marks.
    return QStringLiteral("Будет записан: ") + target;
}

QString tipNoFolder() {
    return QStringLiteral("Не будет записан: папка сохранения не задана.");
}

QString tipNoMask() {
    return QStringLiteral("Не будет записан: после папки не задана маска имени.");
}

QString tipNotAnImage() {
    return QStringLiteral("Не будет записан: с изменением размера записываются только JPEG и BMP.");
}

QString tipEmptyList() {
    return QStringLiteral(
        "Список файлов пуст: подсказка покажет, под каким именем будет записан первый файл.");
}

QString previewOnlyImages() {
    return QStringLiteral("Предпросмотр доступен только для файлов JPEG и BMP!");
}

QString previewUnavailable() {
    return QStringLiteral("Файл не доступен!");
}

QString imageWithoutSize(const QString& source) {
    // arg fills %1 with source, so the image is named by its path in double quotes.
    return QStringLiteral("Изображение \"%1\" не имеет размера: ширина или высота равна нулю, "
                          "пропорции не определены!")
        .arg(source);
}

QString newSizeTooLarge() {
    return QStringLiteral("Размер нового изображения слишком велик!");
}

} // namespace tobrik::ru
