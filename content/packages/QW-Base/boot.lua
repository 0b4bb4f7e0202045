-- Runs once the engine is up; the game's own start-up follows here.
local boot = {}

function boot.greeting()
  return "Quillwind is starting"
end

return boot
