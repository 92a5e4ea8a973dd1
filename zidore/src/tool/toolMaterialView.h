// The material editor's lower panes: the material view, which shows and
// edits one material of the chosen model task, the shader panels of the
// material's shader kind, and the small colour dialog for colours past 1.0.
// Every change goes into the task's own material copy at once, so the game
// draws it in the next frame.
#pragma once

#include "qeObject.h"
#include "qeTypes.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSlider;
class CFrameToolMaterial;

namespace qe {
struct ColorFloat;
namespace module {
class Material;
}
namespace task {
class Model;
}
namespace resource {
class Model;
}
}  // namespace qe

// The edited parts of a material (ignore-Maya flag, parameter and shader
// blocks) into another, with the values after each UV scale pair cleared.
void copyEditedMaterial(const qe::module::Material& from, qe::module::Material& to);
// Writes the model to its own file and reports how that went.
bool saveModelReporting(qe::resource::Model& model);

// The task and material index a pane shows; the material only while the
// task runs and has a material at that index.
class MaterialTarget {
public:
    void set(qe::task::Model* task, qe::u32 index);
    void clear() { set(nullptr, 0); }
    // Forgets a task that stopped running; true when it did.
    bool dropIfEnded();
    // Null once the task stopped running.
    qe::task::Model* task() const;
    qe::module::Material* material() const;
    qe::u32 index() const { return index_; }

private:
    qe::WeakRef<qe::task::Model> task_;
    qe::u32 index_ = 0;
};

// A float (or 32-bit integer) edit that hands its value over when the user
// commits it (Enter or leaving the field), not at each keystroke.
QLineEdit* makeNumberEdit(const char* id, QWidget* parent, std::function<void()> commit);
bool readNumber(const QLineEdit* edit, double& out);
void writeNumber(QLineEdit* edit, double value);

class CViewShaderBase : public QWidget {
public:
    using QWidget::QWidget;

    // Panel exchange: controls into the material's shader parameters, or
    // the other way round (cleared without a material).
    virtual void exchange(bool toMaterial) = 0;
    void refresh() { exchange(false); }

    MaterialTarget target;
};

class CViewShaderDefault : public CViewShaderBase {
public:
    explicit CViewShaderDefault(QWidget* parent);
    void exchange(bool) override {}
};

// A panel of shader parameters by number: edits and check boxes, and a
// button that loads the kind's defaults.
class CViewShaderTable : public CViewShaderBase {
public:
    struct Row {
        qe::u32 param;
        const char* id;
        const char* label;
        bool flag;  // a b32 parameter shown as a check box
    };

    void exchange(bool toMaterial) override;
    void loadDefaults();

protected:
    CViewShaderTable(QWidget* parent, const char* title, const std::vector<Row>& rows, const char* defaultsText);
    // The defaults the button writes: parameter number and value.
    virtual std::vector<std::pair<qe::u32, qe::f32>> defaults() const = 0;
    virtual void afterWrite(qe::module::Material&) {}

private:
    std::vector<Row> rows_;
    std::map<qe::u32, QLineEdit*> edits_;
    std::map<qe::u32, QCheckBox*> boxes_;
};

class CViewShaderWater : public CViewShaderTable {
public:
    explicit CViewShaderWater(QWidget* parent);

protected:
    std::vector<std::pair<qe::u32, qe::f32>> defaults() const override;
    // The reflection plane: through (0, y, 0), facing up.
    void afterWrite(qe::module::Material& material) override;
};

class CViewShaderGrass : public CViewShaderTable {
public:
    explicit CViewShaderGrass(QWidget* parent);

protected:
    std::vector<std::pair<qe::u32, qe::f32>> defaults() const override;
};

// Shader parameter n of a material as a float or as a 32-bit flag.
qe::f32 shaderParam(const qe::module::Material& material, qe::u32 n);
void setShaderParam(qe::module::Material& material, qe::u32 n, qe::f32 value);
qe::u32 shaderFlag(const qe::module::Material& material, qe::u32 n);
void setShaderFlag(qe::module::Material& material, qe::u32 n, qe::u32 value);

// Which colour of a material a button edits.
enum class MaterialColour { Diffuse, Specular, Ambient, Emissive, Environment };
qe::ColorFloat& materialColour(qe::module::Material& material, MaterialColour which);

// Red, green and blue of one material colour as three float edits; each edit
// writes at once, Cancel puts the colour back as it was. It holds the
// material through a weak handle: once the material is gone (the task ended,
// the materials were tidied) it writes nothing and closes.
class CColorFloatEdit : public QDialog {
public:
    CColorFloatEdit(qe::module::Material* material, MaterialColour which, QWidget* parent);

    void writeColour();
    void accept() override;
    void reject() override;

private:
    qe::ColorFloat* colour() const;

    qe::WeakRef<qe::module::Material> material_;
    MaterialColour which_;
    float original_[4] = {};
    QLineEdit* edits_[3] = {};
};

class CViewMaterial : public QWidget {
public:
    CViewMaterial(CFrameToolMaterial* frame, QWidget* parent);

    // Controls into the material (each control's change).
    void apply();
    // Material into the controls.
    void refresh();
    void editColour(MaterialColour which);
    void revert();
    void saveMaterial();
    void presetAdditive();
    void presetRefraction();

    MaterialTarget target;
    CFrameToolMaterial* frame = nullptr;

private:
    void writeEmpty();
    void afterPreset();
    QCheckBox* box(const char* id) const;
    QLineEdit* edit(const char* id) const;

    std::map<std::string, QCheckBox*> boxes_;
    std::map<std::string, QLineEdit*> edits_;
    QSlider* alpha_ = nullptr;
    QComboBox* blend_ = nullptr;
    QComboBox* shaderKind_ = nullptr;
};
