// "О приложении": what the application does, and its version.
#pragma once

#include "gui/widgets/windows.h"

inline const QString kAppDescription = QStringLiteral(
    "Шифрование и расшифрование сообщений и файлов ключами, которые хранятся на устройстве "
    "ТАЛУН: для себя, между двумя устройствами (точка-точка) и в группе.\n\n"
    "Приложение также управляет устройством: его ПИН, PUK, паролем очистки и паролем "
    "Блокнота, группами ключей и приглашениями в них, Блокнотом на устройстве, дубликатами "
    "и резервной копией.");

class AboutPage : public OurPage {
  public:
    explicit AboutPage(QWidget* parent);
    // Shows the page over the window of `over` until the user leaves it.
    static void open(QWidget* over);
};
