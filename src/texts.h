// Every text the program shows or has said, and the names a screen reader is given, in one
// place; the layers below report what happened and the program words it here.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "TIdHTTP.h"

namespace texts {

// What the field shows when the lookup failed, whatever the reason.
inline constexpr char kDisconnected[] = "Internet Desconectada";
// The field's name for screen readers: it shows no label of its own.
inline constexpr char kFieldName[] = "Endereço IP público";
// The one button of the error box where the program draws it (Linux; a Windows message box
// brings the system's): the same word in both languages, as GTK's dialogs have it.
inline constexpr char kErrorBoxButton[] = "OK";
// The kind of announcement a result is, where a screen reader tells kinds apart (UI
// Automation's activity id on Windows).
inline constexpr char kResultActivity[] = "Vendrolix.Resultado";

// The field's context menu where the program draws its own (Linux; a Windows edit box brings
// the system's): the items and keys of GTK 3's entry menu ("_Copy", "Select _All" in its
// messages), '&' marking the key, in each language the desktop may show messages in. The
// first row is for every language without a row of its own.
struct FieldMenuTexts {
  const char* language;
  const char* copy;
  const char* select_all;
};
inline constexpr FieldMenuTexts kFieldMenus[] = {
    {"C", "&Copy", "Select &All"},
    {"pt", "&Copiar", "&Selecionar tudo"},
};

inline const FieldMenuTexts& FieldMenu(std::string_view language) {
  for (const FieldMenuTexts& menu : kFieldMenus)
    if (language == menu.language) return menu;
  return kFieldMenus[0];
}

namespace detail {

inline std::string SocketLibraryMessage(const EIdSocketLibraryError& error) {
  const std::string number = std::to_string(error.system_code);
  switch (error.step) {
    case EIdSocketLibraryError::Step::kLoad:
      return "Não foi possível carregar a biblioteca de rede do Windows (ws2_32.dll): erro " +
             number;
    case EIdSocketLibraryError::Step::kBind:
      return "A biblioteca de rede do Windows (ws2_32.dll) está incompleta";
    case EIdSocketLibraryError::Step::kStart:
      break;
  }
  return "Não foi possível iniciar a biblioteca de rede do Windows (Winsock 2.2): erro " + number;
}

}  // namespace detail

// What the error box says of an exception that escaped a handler: the system's socket
// library (a Winsock that cannot be loaded or started) in the program's words.
inline std::string ErrorMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const EIdSocketLibraryError& e) {
    return detail::SocketLibraryMessage(e);
  } catch (const std::exception& e) {
    return e.what();  // nothing else is thrown where a person would see it; shown, not lost
  } catch (...) {
  }
  return "Erro desconhecido";
}

}  // namespace texts
