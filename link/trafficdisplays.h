#pragma once

class QLineEdit;

// The Clear buttons of the sent-command and reply displays; they work in every state.
class TrafficDisplays
{
public:
    TrafficDisplays(QLineEdit *Text1, QLineEdit *Text2);

    void Command4_Click();
    void Command5_Click();

private:
    QLineEdit *m_Text1;
    QLineEdit *m_Text2;
};
