function main(inputs, context)
  print("time", context.time, "mouse", context.mouse.x, context.mouse.y)
  return { clearColor = color(0, 0, 0, 1) }
end
