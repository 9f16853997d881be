-- Colours the picture by the last event seen: red where the left button
-- went down (its share of the width), green for the space bar (key code 49).
local last = color(0, 0, 0, 1)

function main(inputs, context)
  local event = context.event
  if event then
    if event.type == 1 then                              -- left mouse down
      last = color(event.location.x / 200, 0, 0, 1)      -- 200: the frame's width
    elseif event.type == 10 and event.keyCode == 49 then -- key down: space
      last = color(0, 1, 0, 1)
    end
  end
  return { clearColor = last }
end
