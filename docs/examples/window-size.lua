-- Reads the window's size from the application protocol's window input
-- and asks for a title that shows it.
function main(inputs, context)
  local window = inputs._protocolInput_NSWindow or {}
  local width = window.windowWidth or 0
  local height = window.windowHeight or 0
  return {
    clearColor = color(width / 1000, height / 1000, 0, 1),
    _protocolOutput_NSWindow = { windowTitle = string.format("%d x %d", width, height) },
  }
end
