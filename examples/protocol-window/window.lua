-- The application protocol from a script. The player hands the script the
-- application's and the window's state in two dictionaries and reads back
-- what the script wants of them; this script turns keys into requests and
-- tells the shader what the window is doing.
--
--   f  full screen on and off         m  hide and show the mouse
--   l  next window level               p  show the parameter panel
--   t  next title                      q  quit
--   arrow keys  move the window by 40 points

local KEY_DOWN = 10                                 -- the platform's key-down event type
local LEFT, RIGHT, DOWN, UP = 123, 124, 125, 126    -- the arrow keys' key codes
local STEP = 40
local LEVELS = 5                                    -- desktop, normal, floating, screen saver, shielding

local fullScreen = false
local level = 1
local hideMouse = false
local titles = { "Protocol Window", "Press t for the next title", "Lumenplay speaks the protocol" }
local titleIndex = 1
local launches = nil    -- this launch's number, counted in the preferences
local target = nil      -- a place asked for with the arrow keys, until the window is there
local targetAge = 0

-- The screen under the window's origin, else the first one.
local function screenFor(screens, x, y)
  screens = screens or {}
  for _, s in ipairs(screens) do
    if x >= s.x and x < s.x + s.w and y >= s.y and y < s.y + s.h then return s end
  end
  return screens[1] or { x = 0, y = 0, w = 1920, h = 1080 }
end

function main(inputs, context)
  local app = inputs._protocolInput_NSApplication or {}
  local win = inputs._protocolInput_NSWindow or {}
  local x, y = win.windowXPosition or 0, win.windowYPosition or 0
  local w, h = win.windowWidth or 512, win.windowHeight or 384

  if launches == nil then
    -- The preferences as they were at launch; the count written below is
    -- there at the next one.
    local prefs = app.applicationPreferences or {}
    launches = math.floor(tonumber(prefs.launchCount) or 0) + 1
  end

  local showPanel, quit, move = false, false, nil
  local e = context.event
  if e and e.type == KEY_DOWN then
    local key = e.charactersIgnoringModifiers
    if key == "f" then fullScreen = not fullScreen
    elseif key == "l" then level = (level + 1) % LEVELS
    elseif key == "t" then titleIndex = titleIndex % #titles + 1
    elseif key == "m" then hideMouse = not hideMouse
    elseif key == "p" then showPanel = true
    elseif key == "q" then quit = true
    elseif e.keyCode == LEFT then move = { -STEP, 0 }
    elseif e.keyCode == RIGHT then move = { STEP, 0 }
    elseif e.keyCode == DOWN then move = { 0, -STEP }
    elseif e.keyCode == UP then move = { 0, STEP }
    end
  end

  -- The player applies a frame request and then ignores the next few, so
  -- the request stays until the window has arrived (or clearly will not).
  if move then
    local from = target or { x = x, y = y }
    target = { x = from.x + move[1], y = from.y + move[2] }
    targetAge = 0
  end
  if target then
    targetAge = targetAge + 1
    if (math.abs(target.x - x) < 1 and math.abs(target.y - y) < 1) or targetAge > 120 then target = nil end
  end

  local window = {
    windowLevel = level,
    windowFullscreen = fullScreen,
    windowTitle = titles[titleIndex] .. " (launch " .. launches .. ")",
    -- These three are applied on every frame; absent, they would read false.
    windowHasShadow = true,
    windowOpaque = true,
    windowIgnoresMouseEvents = false,
    parametersWindowTitle = "Protocol Window",
  }
  if target then window.windowFrame = { x = target.x, y = target.y, w = w, h = h, animate = false } end
  if showPanel then window.parametersWindowVisible = true end

  local screen = screenFor(app.applicationScreenConfiguration, x, y)
  return {
    _protocolOutput_NSWindow = window,
    _protocolOutput_NSApplication = {
      applicationPreferences = { launchCount = launches },
      hideMouse = hideMouse,
      applicationShouldTerminate = quit,
    },
    -- What the shader draws.
    screenAspect = screen.w / math.max(screen.h, 1),
    windowOrigin = { (x - screen.x) / screen.w, (y - screen.y) / screen.h },
    windowSize = { w / screen.w, h / screen.h },
    level = level,
    launches = launches,
    fullScreen = fullScreen,
    mouseHidden = hideMouse,
  }
end
