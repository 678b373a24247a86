/*
 * Keeps the input and output ports in two lists that share the Add, Remove and At helpers. Both
 * sides therefore follow the same rules on null ports, duplicate names and indexes.
 */
#include "filtercore/CoreProperties.h"

namespace FilterCore {

int CoreProperties::Add(PortList& list, CorePortProperties* port)
{
    // A null port, or one whose name is already listed, returns 0 and leaves the list unchanged;
    // names compare exactly, so case matters.
    if (!port)
        return 0;
    for (const auto& listed : list) {
        if (listed->Name() == port->Name())
            return 0;
    }
    list.emplace_back(port);
    return 1;
}

int CoreProperties::Remove(PortList& list, const std::wstring& name)
{
    for (auto it = list.begin(); it != list.end(); ++it) {
        // Only the first entry with the name is erased; Add keeps names unique, so there is at
        // most one.
        if ((*it)->Name() == name) {
            list.erase(it);
            return 1;
        }
    }
    return 0;
}

CorePortProperties* CoreProperties::At(PortList& list, int index)
{
    // An index outside 0 to size minus 1 gives null instead of throwing.
    if (index < 0 || index >= static_cast<int>(list.size()))
        return nullptr;
    return list[index].get();
}

int CoreProperties::AddInputPort(CorePortProperties* port)
{
    return Add(m_inputs, port);
}
int CoreProperties::AddOutputPort(CorePortProperties* port)
{
    return Add(m_outputs, port);
}
int CoreProperties::RemoveInputPort(const std::wstring& name)
{
    return Remove(m_inputs, name);
}
int CoreProperties::RemoveOutputPort(const std::wstring& name)
{
    return Remove(m_outputs, name);
}
int CoreProperties::GetInputPortCount()
{
    return static_cast<int>(m_inputs.size());
}
int CoreProperties::GetOutputPortCount()
{
    return static_cast<int>(m_outputs.size());
}
CorePortProperties* CoreProperties::GetInputPort(int index)
{
    return At(m_inputs, index);
}
CorePortProperties* CoreProperties::GetOutputPort(int index)
{
    return At(m_outputs, index);
}

void CoreProperties::Clear()
{
    m_inputs.clear();
    m_outputs.clear();
}

}  // namespace FilterCore
