#include "qeGuiControls.h"

#include "qeDebugOutput.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <locale.h>
#include <type_traits>

namespace qe::gui {
namespace {

constexpr int kSliderScale = 1000;
constexpr std::size_t kNumberTextSize = 256;

// Numbers are written and read in the C locale whatever the application set.
class CLocaleScope {
public:
    CLocaleScope() : locale_(newlocale(LC_ALL_MASK, "C", nullptr)), previous_(uselocale(locale_)) {}
    ~CLocaleScope()
    {
        uselocale(previous_);
        freelocale(locale_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t locale_;
    locale_t previous_;
};

// Integers show as signed 64-bit numbers: smaller types widened by their own
// signedness, unsigned 64-bit values of 2^63 and above as negative numbers.
template <class T>
QString formatNumber(T value)
{
    char text[kNumberTextSize];
    CLocaleScope cLocale;
    if constexpr (std::is_floating_point_v<T>) {
        std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
    } else {
        std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
    }
    return QString::fromUtf8(text);
}

// True when the text begins with one number (text after it is ignored).
// Integers keep the low bits of the 64-bit number read, without range check.
template <class T>
bool parseNumber(const QString& text, T& value)
{
    QByteArray bytes = text.toUtf8();
    bytes.truncate(kNumberTextSize - 1);
    CLocaleScope cLocale;
    if constexpr (std::is_floating_point_v<T>) {
        double read = 0.0;
        if (std::sscanf(bytes.constData(), "%lf", &read) != 1) return false;
        value = static_cast<T>(read);
    } else {
        long long read = 0;
        if (std::sscanf(bytes.constData(), "%lld", &read) != 1) return false;
        value = static_cast<T>(read);
    }
    return true;
}

// The slider's arithmetic. Integers work in 128 bits, so no difference or
// product of any of the ten types wraps: the range maps exactly onto the scale.
using Wide = __int128;

template <class T>
int positionOnScale(T value, T minimum, T maximum)
{
    if constexpr (std::is_floating_point_v<T>) {
        const T position = static_cast<T>(value - minimum) * static_cast<T>(kSliderScale) /
                           static_cast<T>(maximum - minimum);
        // Out-of-range and NaN positions land on the ends without an
        // undefined conversion.
        if (!(position > 0)) return 0;
        if (position >= kSliderScale) return kSliderScale;
        return static_cast<int>(position);
    } else {
        const Wide range = Wide(maximum) - Wide(minimum);
        if (range <= 0) return 0;
        const Wide position = (Wide(value) - Wide(minimum)) * kSliderScale / range;
        return static_cast<int>(std::clamp<Wide>(position, 0, kSliderScale));
    }
}

template <class T>
T valueOnScale(int position, T minimum, T maximum)
{
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(maximum - minimum) * static_cast<T>(position) / static_cast<T>(kSliderScale) + minimum;
    } else {
        const Wide range = Wide(maximum) - Wide(minimum);
        return static_cast<T>(Wide(minimum) + range * position / kSliderScale);
    }
}

void noAutoDefault(QPushButton& button)
{
    // Enter in a field stays with the field: it never presses a button.
    button.setAutoDefault(false);
    button.setDefault(false);
}

}  // namespace

void makeTextFieldLook(QLineEdit& field)
{
    field.setFrame(false);
    field.setReadOnly(true);
    QPalette palette = field.palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    field.setPalette(palette);
}

void splitPath(const std::string& path, std::string& folder, std::string& fileName)
{
    // UTF-8 continuation bytes never equal these ASCII separators.
    std::size_t at = path.rfind('/');
    if (at == std::string::npos) at = path.rfind('\\');
    if (at == std::string::npos) at = path.rfind(':');
    const std::size_t nameStart = at == std::string::npos ? 0 : at + 1;
    folder = path.substr(0, nameStart);
    fileName = path.substr(nameStart);
}

qeCheckBox::qeCheckBox(const QString& label, QWidget* parent, u32* word, u32 mask, bool readOnly)
    : QCheckBox(label, parent), word_(word), mask_(mask), readOnly_(readOnly)
{
}

void qeCheckBox::refresh() { setChecked((*word_ & mask_) != 0); }

void qeCheckBox::nextCheckState()
{
    if (!readOnly_) {
        if ((*word_ & mask_) != 0) {
            *word_ &= ~mask_;
        } else {
            *word_ |= mask_;
        }
    }
    refresh();
}

qeEditCSTR::qeEditCSTR(const QString& text, QWidget* parent) : QLineEdit(text, parent)
{
    makeTextFieldLook(*this);
    setCursorPosition(0);
}

template <class T>
qeEditValue<T>::qeEditValue(QWidget* parent, T* value, bool readOnly) : QLineEdit(parent), value_(value)
{
    setFrame(false);
    if (readOnly) makeTextFieldLook(*this);
}

template <class T>
void qeEditValue<T>::refresh()
{
    setText(formatNumber(*value_));
    setCursorPosition(0);
    lastShown_ = *value_;
}

template <class T>
void qeEditValue<T>::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Cancels the edit only; passed on, the key would close the form.
        refresh();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        confirm();
    }
    QLineEdit::keyPressEvent(event);
}

template <class T>
void qeEditValue<T>::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    refresh();  // text typed without Enter gives way to the variable
}

template <class T>
void qeEditValue<T>::confirm()
{
    // Only what the user typed is stored: a read-only field, or text that
    // still shows the variable, writes nothing.
    if (isReadOnly() || !isModified()) return;
    T typed{};
    if (parseNumber(text(), typed)) {
        *value_ = typed;
    }
    refresh();  // a refused text gives way to the variable again
}

template <class T>
qeSlider<T>::qeSlider(QWidget* parent, T* value, T minimum, T maximum, bool readOnly)
    : QSlider(Qt::Horizontal, parent), value_(value), minimum_(minimum), maximum_(maximum)
{
    setRange(0, kSliderScale);
    const bool movable = !readOnly && minimum < maximum;
    setEnabled(movable);
    if (movable) {
        // Moves made by the program are silenced (refresh blocks signals), so
        // this hears only the user.
        connect(this, &QSlider::valueChanged, this, [this](int position) { store(position); });
    }
    refresh();
}

template <class T>
void qeSlider<T>::refresh()
{
    const QSignalBlocker silence(this);
    setValue(minimum_ < maximum_ ? positionOnScale(*value_, minimum_, maximum_) : 0);
    lastShown_ = *value_;
}

template <class T>
void qeSlider<T>::store(int position)
{
    *value_ = valueOnScale(position, minimum_, maximum_);
    // The slider already stands where the user put it.
    lastShown_ = *value_;
}

qeColorButton::qeColorButton(const QString& label, QWidget* parent, u32* color)
    : QPushButton(label, parent), color_(color)
{
    noAutoDefault(*this);
    connect(this, &QPushButton::clicked, this, [this] { pickColor(); });
}

void qeColorButton::refresh()
{
    update();
    lastShown_ = *color_;
}

void qeColorButton::paintEvent(QPaintEvent*)
{
    const u32 word = *color_;
    const u32 alpha = word >> 24;
    const auto channel = [&](int shift) { return static_cast<int>(((word >> shift) & 0xFF) * alpha / 255); };
    QPainter painter(this);
    painter.fillRect(rect(), QColor(channel(0), channel(8), channel(16)));
}

void qeColorButton::pickColor()
{
    const u32 word = *color_;
    QColorDialog dialog(QColor(word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF));
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    const QPointer<qeColorButton> self(this);
    if (dialog.exec() != QDialog::Accepted || !self) return;
    const QColor chosen = dialog.selectedColor();
    // The alpha the word had stays; only red, green and blue are chosen here.
    *color_ = (*color_ & 0xFF000000u) | static_cast<u32>(chosen.red()) | static_cast<u32>(chosen.green()) << 8 |
              static_cast<u32>(chosen.blue()) << 16;
}

qeCallBackButton::qeCallBackButton(const QString& label, QWidget* parent, const ElemClassCallBack& element)
    : QPushButton(label, parent), method_(element.method), firstArgument_(element.firstArgument),
      secondArgument_(element.secondArgument)
{
    noAutoDefault(*this);
    connect(this, &QPushButton::clicked, this, [this] {
        if (method_) method_(firstArgument_, secondArgument_);
    });
}

qeFormCallBackButton::qeFormCallBackButton(const QString& label, QWidget* parent, CreateFormCallBack callback)
    : QPushButton(label, parent), callback_(std::move(callback))
{
    noAutoDefault(*this);
    connect(this, &QPushButton::clicked, this, [this] { createForm(callback_, this); });
}

qeResLoadCallBackButton::qeResLoadCallBackButton(QWidget* parent, const ElemResLoad& element)
    : QPushButton(parent),
      owner_(element.owner),
      loader_(element.loader),
      extension_(element.extension),
      release_(element.release)
{
    noAutoDefault(*this);
    const char* current = element.currentPath ? element.currentPath() : nullptr;
    if (current) path_ = current;
    for (char& c : path_) {
        if (c == '\\') c = '/';
    }
    std::string folder;
    std::string name;
    splitPath(path_, folder, name);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    std::string caption;
    formatString(caption, "%s[%s]", element.label ? element.label : "", name.c_str());
    setText(QString::fromUtf8(caption.c_str()));
    connect(this, &QPushButton::clicked, this, [this] { chooseAndLoad(); });
}

void qeResLoadCallBackButton::chooseAndLoad()
{
    const char* extension = extension_ ? extension_() : nullptr;
    const bool script = extension && std::string(extension) == "bnt";
    const QString suffix = QString::fromUtf8(extension ? extension : "");
    const QString filter =
        script ? QStringLiteral("Qe Resource(*.bnt *.nut)") : QStringLiteral("Qe Resource(*.%1)").arg(suffix);

    std::string folder;
    std::string fileName;
    splitPath(path_, folder, fileName);

    const QPointer<qeResLoadCallBackButton> self(this);
    const QPointer<QFileDialog> dialog = new QFileDialog(this, QString(), QString::fromUtf8(folder.c_str()), filter);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setDefaultSuffix(suffix);
    if (!fileName.empty()) dialog->selectFile(QString::fromUtf8(fileName.c_str()));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // The form (and the dialog with it) may have gone while the dialog was open.
    if (!self) return;
    const QStringList chosen = dialog ? dialog->selectedFiles() : QStringList();
    delete dialog.data();
    if (!accepted || chosen.isEmpty()) return;

    std::string path = chosen.first().toUtf8().toStdString();
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    if (script) {
        // A source script loads the compiled script of the same name; only
        // the file name's own dot counts, never one in a folder name.
        std::string chosenFolder;
        std::string chosenName;
        splitPath(path, chosenFolder, chosenName);
        const std::size_t dot = chosenName.rfind('.');
        if (dot != std::string::npos) path = chosenFolder + chosenName.substr(0, dot) + ".bnt";
    }
    path_ = path;

    resource::ResourceBase* loaded = loader_ ? loader_(path_.c_str()) : nullptr;
    if (!loaded) {
        messageBox(MessageKind::Warning, "ファイルのロードに失敗しました");
    }
    if (FormSubject* owner = owner_.get()) {
        owner->setResource(loaded);
    }
    if (loaded && release_) {
        release_(loaded);
    }
}

#define QE_GUI_NUMBER_CONTROLS(T)     \
    template class qeEditValue<T>; \
    template class qeSlider<T>;
QE_GUI_NUMBER_CONTROLS(signed char)
QE_GUI_NUMBER_CONTROLS(unsigned char)
QE_GUI_NUMBER_CONTROLS(short)
QE_GUI_NUMBER_CONTROLS(unsigned short)
QE_GUI_NUMBER_CONTROLS(int)
QE_GUI_NUMBER_CONTROLS(unsigned int)
QE_GUI_NUMBER_CONTROLS(long long)
QE_GUI_NUMBER_CONTROLS(unsigned long long)
QE_GUI_NUMBER_CONTROLS(float)
QE_GUI_NUMBER_CONTROLS(double)
#undef QE_GUI_NUMBER_CONTROLS

}  // namespace qe::gui
