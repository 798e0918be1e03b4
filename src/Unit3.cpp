// The main window's one handler.
#include "Unit3.h"

#include <stdexcept>

#include "public_ip.h"
#include "texts.h"

// The constructor publishes the three controls and the click handler by name; a click then runs
// the lookup and writes its result, or a fixed text when that is empty, into Edit1.
TForm3* Form3 = nullptr;

TForm3::TForm3() : TForm("TForm3") {
  Publish("Edit1", Edit1);
  Publish("Button2", Button2);
  Publish("Label1", Label1);
  PublishHandler("Button2Click", [this](TObject* sender) { Button2Click(sender); });
  Application->ErrorBoxButton = texts::kErrorBoxButton;
  Application->OnException = [](TObject*, std::exception_ptr error) {
    Application->ShowException(std::runtime_error(texts::ErrorMessage(error)));
  };
}

// The field shows no label, and the credit label beside it must not name it: it is named
// for screen readers. Its menu speaks the desktop's language.
void TForm3::Loaded() {
  Edit1->AccessibleName = texts::kFieldName;
  Edit1->AnnouncementId = texts::kResultActivity;
  const texts::FieldMenuTexts& menu = texts::FieldMenu(Application->MessagesLanguage());
  Edit1->CopyCaption = menu.copy;
  Edit1->SelectAllCaption = menu.select_all;
}

std::string DisplayedText(const std::string& lookup_result) {
  return lookup_result.empty() ? texts::kDisconnected : lookup_result;
}

void TForm3::Button2Click(TObject* /*Sender*/) { Edit1->SetText(DisplayedText(GetPublicIP())); }
