// The stored classes: every property a layout may give each of them, the kind of its
// value and how it is applied. The layout reader checks against these, the form applies.
#include <functional>
#include <type_traits>

#include "forms.h"

namespace forms {
namespace {

// A property of class T (the class that holds what it sets), applied by `set`. The form
// applies an object's rules only to an object of that class.
template <class T, class Set>
PropertyRule Rule(const char* name, Kind kind, std::vector<const char*> allowed, Set set) {
  return {name, kind, std::move(allowed),
          [set](TComponent& target, const LayoutValue& value, const TForm& owner) {
            set(static_cast<T&>(target), value, owner);
          }};
}
// A property kept as it is read, in what `field` gives of a T; its type gives the kind.
template <class T, class Get>
PropertyRule Field(const char* name, Get field) {
  using V = std::remove_reference_t<std::invoke_result_t<Get, T&>>;
  if constexpr (std::is_same_v<V, int>)
    return Rule<T>(name, Kind::kInteger, {}, [=](T& target, const LayoutValue& value, auto&) {
      std::invoke(field, target) = static_cast<int>(std::get<long long>(value));
    });
  else if constexpr (std::is_same_v<V, bool>)
    return Rule<T>(name, Kind::kIdentifier, {"True", "False"}, [=](T& target, auto& value, auto&) {
      std::invoke(field, target) = std::get<Identifier>(value).name == "True";
    });
  else
    return Rule<T>(name, Kind::kString, {}, [=](T& target, const LayoutValue& value, auto&) {
      std::invoke(field, target) = std::get<std::string>(value);
    });
}

}  // namespace

const PropertyRule* ClassRules::Find(std::string_view property) const {
  for (const auto* group : groups)
    for (const PropertyRule& rule : *group)
      if (property == rule.name) return &rule;
  return nullptr;
}

const ClassRules* RulesFor(std::string_view class_name, bool root) {
  // No `apply`: read and checked, the toolkit's own look stands. The form's Left and Top
  // are left to the window system, which places it.
  static const PropertyGroup position = {Field<TComponent>("Left", &TComponent::Left),
                                         Field<TComponent>("Top", &TComponent::Top)};
  static const PropertyGroup size = {Field<TControl>("Width", &TControl::Width),
                                     Field<TControl>("Height", &TControl::Height)};
  static const PropertyGroup caption = {Field<TComponent>("Caption", &TComponent::Caption)};
  static const PropertyGroup font = {
      Rule<TComponent>("Font.Charset", Kind::kIdentifier, {"DEFAULT_CHARSET", "ANSI_CHARSET"},
                       [](TComponent& target, const LayoutValue& value, const TForm&) {
                         target.Font.ansi_charset =
                             std::get<Identifier>(value).name != "DEFAULT_CHARSET";
                       }),
      {"Font.Color", Kind::kIdentifier, {"clWindowText", "clBtnText"}, nullptr},
      Field<TComponent>(
          "Font.Height", [](TComponent & c) -> auto& { return c.Font.height; }),
      Field<TComponent>(
          "Font.Name", [](TComponent & c) -> auto& { return c.Font.name; }),
      {"Font.Style", Kind::kSet, {}, nullptr},  // plain faces only
  };
  static const PropertyGroup tab_stop = {Field<TControl>("TabOrder", &TControl::TabOrder)};
  static const PropertyGroup form_own = {
      Field<TForm>("ClientHeight", &TForm::ClientHeight),
      Field<TForm>("ClientWidth", &TForm::ClientWidth),
      {"Color", Kind::kIdentifier, {"clBtnFace"}, nullptr},
      {"OldCreateOrder", Kind::kIdentifier, {"True", "False"}, nullptr},
      Field<TForm>("PixelsPerInch", &TForm::PixelsPerInch),
      Field<TForm>("TextHeight", &TForm::TextHeight),
  };
  static const PropertyGroup edit_own = {Field<TControl>("ParentFont", &TControl::ParentFont),
                                         Field<TEdit>("ReadOnly", &TEdit::ReadOnly),
                                         Field<TEdit>("Text", &TEdit::initial_text_)};
  static const PropertyGroup button_own = {Rule<TButton>(
      "OnClick", Kind::kIdentifier, {}, [](TButton& target, auto& value, auto& owner) {
        target.OnClick = owner.Handler(std::get<Identifier>(value).name);
      })};

  static const ClassRules form{{&position, &caption, &font, &form_own}};
  static const ClassRules label{{&position, &size, &caption}};
  static const ClassRules edit{{&position, &size, &font, &tab_stop, &edit_own}};
  static const ClassRules button{{&position, &size, &caption, &tab_stop, &button_own}};
  if (root) return class_name.size() > 1 && class_name[0] == 'T' ? &form : nullptr;
  if (class_name == TLabel::kClassName) return &label;
  if (class_name == TEdit::kClassName) return &edit;
  if (class_name == TButton::kClassName) return &button;
  return nullptr;
}

}  // namespace forms
