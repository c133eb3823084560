-- A hosted project's REST service reloads its schema cache on this notice, so procedures added or
-- changed by the definitions before this file are callable at once. (The local server reads the
-- catalog itself and ignores it.)
NOTIFY pgrst, 'reload schema';
