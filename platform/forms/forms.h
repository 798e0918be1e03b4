// The form toolkit the program is written against: an application object, forms made
// from stored layouts, and three kinds of control.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "layout.h"
#include "scaling.h"

namespace forms::backend {
struct FormWindow;
struct FormControl;
}  // namespace forms::backend

namespace forms {

// What giving an edit box a text does, once its window exists.
struct TextUpdate {
  bool replace = false;   // the box's text is set
  bool announce = false;  // a screen reader is told what the box then holds
  bool operator==(const TextUpdate&) const = default;
};

// Whether an edit box is one whose texts a screen reader is told: a read-only box shows
// outcomes, a box that takes typing holds the person's own text. Said as the box is made
// (a platform may have to prepare it) and followed by TextUpdateFor.
bool Announces(bool read_only);

// One rule for every backend. The text is replaced only when it differs, so that a same
// answer neither flickers nor moves the caret. A read-only box shows outcomes, and each
// outcome is announced once, a same one again included: a person who pressed again hears
// an answer. Where the focus is does not matter: with the focus on a GTK 3 entry whose text
// a press changes, Orca says nothing, and a person who pressed while reading the field
// (through the screen reader's action on the button) would be left waiting. An empty box
// has nothing to say. A box that takes typing holds the person's own text and says none.
TextUpdate TextUpdateFor(bool read_only, std::string_view held, std::string_view text);

}  // namespace forms

class TObject {
 public:
  virtual ~TObject() = default;
};

using TFont = forms::FontSpec;
using TNotifyEvent = std::function<void(TObject* sender)>;

// What a stored object may carry; each class publishes its own part of it (classes.cpp).
class TComponent : public TObject {
 public:
  std::string Name;
  int Left = 0, Top = 0;
  std::string Caption;
  TFont Font;
};

class TControl : public TComponent {
 public:
  int Width = 0, Height = 0;
  int TabOrder = -1;
  bool ParentFont = true;

 protected:
  friend class TForm;
  // What the stored bounds, scaled, become for this kind of control shown in `font`.
  virtual void Fit(forms::Rect& /*bounds*/, const forms::FontSpec& /*font*/,
                   const forms::FontMetrics& /*metrics*/) const {}
  virtual forms::backend::FormControl* CreateNative(forms::backend::FormWindow* window,
                                                    const forms::Rect& bounds,
                                                    const forms::FontSpec& font) = 0;
  forms::backend::FormControl* native_ = nullptr;
};

class TLabel : public TControl {
 public:
  static constexpr const char* kClassName = "TLabel";

 protected:
  void Fit(forms::Rect& bounds, const forms::FontSpec& font,
           const forms::FontMetrics& metrics) const override;
  forms::backend::FormControl* CreateNative(forms::backend::FormWindow* window,
                                            const forms::Rect& bounds,
                                            const forms::FontSpec& font) override;
};

class TEdit : public TControl {
 public:
  static constexpr const char* kClassName = "TEdit";
  bool ReadOnly = false;
  // What a screen reader calls the box; the program names a box that shows no label.
  std::string AccessibleName;
  // The kind of announcement this box makes, where a screen reader can tell kinds apart.
  std::string AnnouncementId;
  // The items of its context menu, where the backend draws one of its own ('&' marks an
  // item's key): the program's words in the desktop's language. Set before the box is made.
  std::string CopyCaption, SelectAllCaption;
  // Replaces the text when it differs from what the box holds; a read-only box announces
  // it, by forms::TextUpdateFor.
  void SetText(std::string_view text);

 protected:
  void Fit(forms::Rect& bounds, const forms::FontSpec& font,
           const forms::FontMetrics& metrics) const override;
  forms::backend::FormControl* CreateNative(forms::backend::FormWindow* window,
                                            const forms::Rect& bounds,
                                            const forms::FontSpec& font) override;

 private:
  friend const forms::ClassRules* forms::RulesFor(std::string_view, bool);
  std::string initial_text_;
};

class TButton : public TControl {
 public:
  static constexpr const char* kClassName = "TButton";
  TNotifyEvent OnClick;
  // What a press does: the handler, with an escaping exception shown by the application.
  void Click();

 protected:
  forms::backend::FormControl* CreateNative(forms::backend::FormWindow* window,
                                            const forms::Rect& bounds,
                                            const forms::FontSpec& font) override;
};

class TForm : public TComponent {
 public:
  int ClientWidth = 0, ClientHeight = 0;
  int PixelsPerInch = 96;
  int TextHeight = 13;

  // Creates the controls from the layout stored under `class_name`.
  void Load();
  // Called once the stored layout is read into the components, before the window is made.
  virtual void Loaded() {}
  forms::backend::FormWindow* native() const { return native_; }
  // The handler published under `name`; a layout naming another one is not this form's.
  const TNotifyEvent& Handler(const std::string& name) const {
    auto handler = handlers_.find(name);
    if (handler == handlers_.end())
      throw std::runtime_error("no handler " + name + " in " + class_name_);
    return handler->second;
  }

 protected:
  explicit TForm(std::string class_name) : class_name_(std::move(class_name)) {}
  // Lets the layout create a control into `field` and a handler be bound by its name.
  template <class Control>
  void Publish(const std::string& name, Control*& field) {
    fields_[name] = {Control::kClassName, [&field]() -> std::unique_ptr<TControl> {
                       auto control = std::make_unique<Control>();
                       field = control.get();
                       return control;
                     }};
  }
  void PublishHandler(const std::string& name, TNotifyEvent handler) {
    handlers_[name] = std::move(handler);
  }

 private:
  struct Field {
    const char* class_name;
    std::function<std::unique_ptr<TControl>()> create;
  };
  void ApplyLayout(const forms::LayoutObject& root);
  void CreateNative();
  // The stored layout at `dpi`, by the one scaling rule, at start and on every change of
  // DPI: the controls are made the first time and placed again afterwards.
  void LayOut(int dpi);
  forms::FormScaling ScalingAt(int dpi) const;
  forms::Rect ClientArea(const forms::Scale& scale) const;

  std::string class_name_;
  std::map<std::string, Field> fields_;
  std::map<std::string, TNotifyEvent> handlers_;
  std::vector<std::unique_ptr<TControl>> controls_;  // in tab order once the layout is read
  forms::backend::FormWindow* native_ = nullptr;
};

class TApplication : public TObject {
 public:
  void Initialize();
  template <class Form>
  void CreateForm(Form*& reference) {
    auto form = std::make_unique<Form>();
    reference = form.get();
    form->Load();
    forms_.push_back(std::move(form));
  }
  void Run();
  // The language the desktop shows messages in ("pt", "en"; "C" where none is chosen), known
  // once Initialize has run: the program words its texts in it.
  std::string MessagesLanguage() const;
  // What the program makes of an exception that escaped an event handler (the program's
  // own texts); called inside the handler's catch, with the exception as it was thrown.
  std::function<void(TObject* sender, std::exception_ptr error)> OnException;
  // Called from a catch: OnException, or without one a std::exception's message shown as
  // it is (anything else goes on up, for want of a text to show).
  void HandleException(TObject* sender);
  // An error box with `message`, under the application's title.
  void ShowException(const std::exception& error);
  // The caption of the error box's button where the backend draws the box itself: the
  // program's word.
  std::string ErrorBoxButton;

 private:
  std::string title_;
  std::vector<std::unique_ptr<TForm>> forms_;
};

extern TApplication* Application;
