// A task whose form has one row of every element kind, for the tests that
// drive the real library as the game does.
#pragma once

#include "qeForm.h"
#include "qeTask.h"

namespace formtest {

// Resource type for the form's resource-load row; the button loads files with the "dds" extension.
class ShowcaseTexture : public qe::resource::ResourceT<ShowcaseTexture> {
public:
    static constexpr const char* Extension = "dds";
    static constexpr const char* TypeName = "ShowcaseTexture";
    static constexpr qe::u32 kVersion = 1;
    static constexpr qe::b32 kHeaderless = true;
};

class Showcase : public qe::task::Locater {
public:
    // Button target: the two ints the row is built with are ignored, and each click adds one to
    // presses.
    void press(int, int) { ++presses; }
    // Creator for a form-opening row; it returns nullptr, so no second form is ever built from it.
    qe::gui::FormInfo* makeSecondForm() { return nullptr; }

    // Calls the base class first so its own rows come before these; the colour and create-form
    // rows are filled in by hand and pushed onto form->elements.
    void buildForm(qe::gui::FormInfo* form) override
    {
        qe::task::Locater::buildForm(form);
        qe::gui::addElemCSTR(form, "-------------------------", "");
        qe::gui::addElemBool(form, &enabled, "有効", 0);
        qe::gui::addElemBoolBit(form, &bits, 3, "ビット", 0);
        qe::gui::addElemValue(form, &count, "個数", 0);
        qe::gui::addElemValue(form, &level, "レベル", 1);
        qe::gui::addElemValue(form, &speed, "速度", 0);
        qe::gui::addElemValue(form, &playId, 1);
        qe::gui::addElemSlider(form, &strength, 0.0f, 1.0f, 0.001f, "強度", 0);
        qe::gui::addElemSlider(form, &steps, -10, 10, 1, "段階", 0);
        auto* colour = new qe::gui::ElemColor;
        colour->label = "色";
        colour->readOnly = 0;
        colour->color = &tint;
        colour->hasAlpha = 1;
        form->elements.push_back(colour);
        auto* second = new qe::gui::ElemCreateCB;
        second->label = "別のフォーム";
        second->readOnly = 0;
        second->callback = qe::gui::CreateFormCallBack::make(this, &Showcase::makeSecondForm);
        form->elements.push_back(second);
        qe::gui::addElemClassCallBack(form, this, &Showcase::press, 1, 2, "押す");
        qe::gui::addElemResLoad(form, this, &texture, "テクスチャ");
    }

    qe::u32 enabled = 1;
    qe::u32 bits = 2;
    int count = 5;
    unsigned int level = 3;
    float speed = 0.5f;
    unsigned long long playId = 42;
    float strength = 0.25f;
    int steps = 4;
    // Drawn by the colour row with its alpha slider, because hasAlpha is 1.
    qe::u32 tint = 0xC04080FFu;
    ShowcaseTexture* texture = nullptr;
    int presses = 0;
};

}  // namespace formtest
