/*
 * Builds CommandLine values from a program and its argument list, with a one-line text for logs in
 * which every element that needs it is quoted. Also converts string lists between std::string and
 * QString.
 */
#include "Util/CommandLine.h"

std::string CommandLine::ToText(const std::string& program, const std::vector<std::string>& arguments)
{
    auto quoted = [](const std::string& s) {
        // An empty element is quoted too, so it stays visible: ToText("ls", {""}) gives ls "".
        if (!s.empty() && s.find_first_of(" \t\"") == std::string::npos)
            return s;
        return "\"" + s + "\"";
    };
    std::string text = quoted(program);
    for (const std::string& a : arguments)
        text += " " + quoted(a);
    return text;
}

CommandLine CommandLine::FromList(const std::string& program, const std::vector<std::string>& arguments)
{
    CommandLine cmd;
    cmd.program = program;
    cmd.arguments = arguments;
    // The text is made once here, so changing program or arguments afterwards leaves it describing
    // the old command.
    cmd.text = ToText(program, arguments);
    return cmd;
}

QStringList StringListToQStringList(const std::vector<std::string>& list)
{
    QStringList result;
    result.reserve(static_cast<int>(list.size()));
    for (const std::string& s : list)
        result << QString::fromStdString(s);
    return result;
}

std::vector<std::string> QStringListToStringList(const QStringList& list)
{
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& s : list)
        result.push_back(s.toStdString());
    return result;
}
