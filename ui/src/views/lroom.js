/* Launcher rooms: rooms kept by the community service in which players set up a match that then
   starts for every member at once; the list, the calls, the launch and the room box. Served as
   its own script after app.js, whose helpers (texts, status, sign-in, lobby helpers) it uses. */
'use strict';

addTexts({
  en: {
    lrTitle: "Launcher rooms",
    lrNote: "Set up a match here: the map, the teams, everybody's race and hero. When all are ready, a 10 s countdown - then the game starts for everyone and you all land in this match (our servers, not rated).",
    lrCreate: "Create a room",
    lrNone: "No rooms yet - create one and send its name to your friends.",
    lrJoin: "Join",
    lrFull: "full",
    lrPlaying: "playing",
    lrSignIn: "Sign in with Steam (the chat on the main page) to create or join a room.",
    lrSignInBtn: "Sign in",
    lrLeave: "Leave the room",
    lrTeam: "Team {n}",
    lrFree: "Open slot",
    lrSit: "Take this slot",
    lrKick: "Remove from the room",
    lrOwner: "Room owner",
    lrReady: "Ready",
    lrNotReady: "Not ready",
    lrIsReady: "ready",
    lrWaiting: "not ready",
    lrAway: "launcher closed",
    lrMap: "Map",
    lrMode: "Mode",
    lrRace: "Your race",
    lrHero: "Hero",
    lrRandomHero: "Random hero",
    lrName: "Room name",
    lrNet: "Our servers from each player",
    lrNetPick: "The match will play on: {node} (the worst delay {ms} ms)",
    lrNetMeasuring: "Measuring the delays…",
    lrNetNone: "None of our servers is reached by every player: the game will try the first one, a player who can not reach it may drop.",
    lrNetVia: "through {node}",
    lrNetNoStream: "answers, but the stream does not come through",
    lrNetMs: "{ms} ms",
    lrNetAgain: "Measure again",
    lrCd: "All ready - the game starts in {n} s",
    lrCdHint: "Press Not ready to stop it.",
    lrNeedAll: "Waiting for every slot to be taken and everybody to be ready.",
    lrLaunching: "Starting the games…",
    lrCancel: "Cancel the start",
    lrPlayingNow: "The match is on. After it you are back in this room.",
    lrWhyAddon: "Turn on the add-on “Automatch v2.0” in Add-ons - the room's match goes through it.",
    lrWhyVer: "This room is for Tevra {v}, you have Tevra {mine}.",
    lrWhyOs: "Rooms work on Windows and Linux.",
    lrWhyVan: "This room is for vanilla Retribution - the launcher here has no vanilla game.",
    g_starting: "starting the game",
    g_waiting_game: "waiting for the game",
    g_accepted: "the game took it",
    g_walking: "to Find a Game",
    g_army: "setting the army",
    g_searching: "in the search",
    g_matched: "match made",
    g_room: "host's room up",
    g_in_room: "in the room",
    g_loading: "loading",
    g_playing: "playing",
    g_failed: "failed",
    n_joined: "{who} joined the room.",
    n_left: "{who} left the room.",
    n_gone: "{who} closed the launcher and left the room.",
    n_kicked: "{who} was removed from the room.",
    n_unready: "{who} is not ready - the countdown stopped.",
    n_changed: "{who} changed the army - the countdown stopped.",
    n_conf: "The room's settings changed - the countdown stopped.",
    n_cd_stop: "The countdown stopped{who2}.",
    n_late: "Not everybody got into the search in {secs} s ({who}) - the start is off.",
    n_version: "Another version of the game{who2} - the start is off.",
    n_match: "The match did not come together ({why}){who2} - the start is off.",
    n_left_search: "{who} left the search - the start is off.",
    n_cancel: "{who} called the start off.",
    n_game_failed: "The game could not start ({why}){who2} - the start is off.",
    n_played: "The match is over - welcome back. Press Ready for another one.",
    n_race: "{who}: the game had another race ({why}) - the start is off. The launcher now sets the room's army itself; if it happens again, close Find a Game in the game first.",
    e_full: "The room is full.",
    e_state: "The room is starting a match right now.",
    e_kicked: "You were removed from this room - wait a bit.",
    e_busy: "Finish the start of your room first.",
    e_no_room: "The room is gone.",
    e_auth: "Sign in with Steam first.",
    e_owner: "Only the room owner can change that.",
    e_too_many_players: "Too many players for that mode.",
    e_bad: "Not possible.",
    gf_no_pipe: "the game runs without “Automatch v2.0” (MMFind 0.47+) - restart it from the launcher",
    gf_no_game: "the game did not start",
    gf_wrong_game: "the other game is running",
    gf_busy_match: "the game is in a match",
    gf_in_lobby: "the game is in a lobby",
    gf_not_menu: "the game is not in its main menu",
    gf_no_ownlobby: "the host's room did not come up",
    gf_walk_timeout: "Find a Game did not open",
    gf_race: "the game had another race",
    gf_left_screen: "the player left Find a Game",
    gf_refused: "the game refused the start",
    gf_server_cancelled: "the server called it off",
    gf_cancelled: "cancelled",
    gf_game_closed: "the game closed",
    gf_no_answer: "the game did not answer",
    gf_busy_room: "the game is busy with another room",
    gf_army: "the army could not be set",
    gf_expired: "the start was over",
    lrMaps: "Maps",
    lrMapsPick: "Choose maps",
    lrMapsN: "{n} maps ticked",
    lrMapsRandom: "The match takes one of the ticked maps at random.",
    lrMapsDone: "Done",
    lrMapsFilter: "Find a map",
    lrMatchMap: "The match map: {name}",
    lrOpts: "Match settings",
    opt_win: "Victory condition",
    win_vpc: "Victory Point Control",
    win_annihilate: "Annihilate",
    win_vpc_hero: "VPC - Hero Assault",
    win_annihilate_hero: "Annihilate - Hero Assault",
    opt_vp: "Victory points",
    opt_start: "Starting locations",
    start_fixed: "Fixed",
    start_random: "Random",
    opt_res: "Starting resources",
    res_standard: "Standard",
    res_high: "High Resources",
    lrGameVan: "Vanilla Retribution",
    lrSeatsNote: "The host sits first in his team; the others take their seats in the room's order.",
    lrSpoil: "spoiled a start ×{n}",
    onRooms: "In rooms",
  },
  ru: {
    lrTitle: "Комнаты лаунчера",
    lrNote: "Соберите матч здесь: карта, команды, раса и герой каждого. Когда все готовы - отсчёт 10 с, затем игра запускается у всех, и вы попадаете в этот матч (наши серверы, без рейтинга).",
    lrCreate: "Создать комнату",
    lrNone: "Комнат пока нет - создайте свою и отправьте её название друзьям.",
    lrJoin: "Войти",
    lrFull: "полная",
    lrPlaying: "играют",
    lrSignIn: "Войдите через Steam (чат на главной), чтобы создать комнату или войти в неё.",
    lrSignInBtn: "Войти",
    lrLeave: "Выйти из комнаты",
    lrTeam: "Команда {n}",
    lrFree: "Свободное место",
    lrSit: "Занять место",
    lrKick: "Убрать из комнаты",
    lrOwner: "Хозяин комнаты",
    lrReady: "Готов",
    lrNotReady: "Не готов",
    lrIsReady: "готов",
    lrWaiting: "не готов",
    lrAway: "лаунчер закрыт",
    lrMap: "Карта",
    lrMode: "Режим",
    lrRace: "Ваша раса",
    lrHero: "Герой",
    lrRandomHero: "Случайный герой",
    lrName: "Название комнаты",
    lrNet: "Наши серверы от каждого игрока",
    lrNetPick: "Матч пойдёт через: {node} (худшая задержка {ms} мс)",
    lrNetMeasuring: "Измеряем задержки…",
    lrNetNone: "Ни один наш сервер не доступен всем игрокам: игра попробует первый, игрок без связи с ним может выпасть.",
    lrNetVia: "через {node}",
    lrNetNoStream: "отвечает, но поток не проходит",
    lrNetMs: "{ms} мс",
    lrNetAgain: "Измерить снова",
    lrCd: "Все готовы - игра начнётся через {n} с",
    lrCdHint: "Нажмите «Не готов», чтобы остановить.",
    lrNeedAll: "Ждём, пока все места займут и все будут готовы.",
    lrLaunching: "Запускаем игры…",
    lrCancel: "Отменить запуск",
    lrPlayingNow: "Матч идёт. После него вы вернётесь в эту комнату.",
    lrWhyAddon: "Включите дополнение «Automatch v2.0» в Дополнениях - матч комнаты идёт через него.",
    lrWhyVer: "Эта комната для Tevra {v}, у вас Tevra {mine}.",
    lrWhyOs: "Комнаты работают на Windows и Linux.",
    lrWhyVan: "Эта комната для чистого Retribution - здесь лаунчер не запускает чистую игру.",
    g_starting: "запуск игры",
    g_waiting_game: "ждём игру",
    g_accepted: "игра приняла",
    g_walking: "в «Поиск игры»",
    g_army: "выбор армии",
    g_searching: "в поиске",
    g_matched: "матч собран",
    g_room: "комната хоста открыта",
    g_in_room: "в комнате",
    g_loading: "загрузка",
    g_playing: "играет",
    g_failed: "сбой",
    n_joined: "{who} вошёл в комнату.",
    n_left: "{who} вышел из комнаты.",
    n_gone: "{who} закрыл лаунчер и вышел из комнаты.",
    n_kicked: "{who} убран из комнаты.",
    n_unready: "{who} не готов - отсчёт остановлен.",
    n_changed: "{who} сменил армию - отсчёт остановлен.",
    n_conf: "Настройки комнаты изменились - отсчёт остановлен.",
    n_cd_stop: "Отсчёт остановлен{who2}.",
    n_late: "Не все попали в поиск за {secs} с ({who}) - запуск отменён.",
    n_version: "Другая версия игры{who2} - запуск отменён.",
    n_match: "Матч не собрался ({why}){who2} - запуск отменён.",
    n_left_search: "{who} вышел из поиска - запуск отменён.",
    n_cancel: "{who} отменил запуск.",
    n_game_failed: "Игра не запустилась ({why}){who2} - запуск отменён.",
    n_played: "Матч окончен - с возвращением. Нажмите «Готов» для следующего.",
    n_race: "{who}: в игре была другая раса ({why}) - запуск отменён. Теперь лаунчер сам выставит армию комнаты.",
    e_full: "Комната заполнена.",
    e_state: "Комната сейчас запускает матч.",
    e_kicked: "Вас убрали из этой комнаты - подождите немного.",
    e_busy: "Сначала закончите запуск своей комнаты.",
    e_no_room: "Комнаты больше нет.",
    e_auth: "Сначала войдите через Steam.",
    e_owner: "Это может изменить только хозяин комнаты.",
    e_too_many_players: "Слишком много игроков для этого режима.",
    e_bad: "Так нельзя.",
    gf_no_pipe: "игра запущена без «Automatch v2.0» (MMFind 0.47+) - перезапустите её из лаунчера",
    gf_no_game: "игра не запустилась",
    gf_wrong_game: "запущена другая игра",
    gf_busy_match: "игра в матче",
    gf_in_lobby: "игра в лобби",
    gf_not_menu: "игра не в главном меню",
    gf_no_ownlobby: "комната хоста не открылась",
    gf_walk_timeout: "«Поиск игры» не открылся",
    gf_race: "в игре другая раса",
    gf_left_screen: "игрок ушёл из «Поиска игры»",
    gf_refused: "игра отказалась",
    gf_server_cancelled: "сервер отменил запуск",
    gf_cancelled: "отменено",
    gf_game_closed: "игра закрылась",
    gf_no_answer: "игра не ответила",
    gf_busy_room: "игра занята другой комнатой",
    gf_army: "армию не удалось выставить",
    gf_expired: "время запуска вышло",
    lrMaps: "Карты",
    lrMapsPick: "Выбрать карты",
    lrMapsN: "отмечено карт: {n}",
    lrMapsRandom: "Матч пойдёт на одной из отмеченных карт, выбранной случайно.",
    lrMapsDone: "Готово",
    lrMapsFilter: "Найти карту",
    lrMatchMap: "Карта матча: {name}",
    lrOpts: "Настройки матча",
    opt_win: "Условие победы",
    win_vpc: "Контроль точек",
    win_annihilate: "Уничтожение",
    win_vpc_hero: "Точки - штурм героями",
    win_annihilate_hero: "Уничтожение - штурм героями",
    opt_vp: "Очки победы",
    opt_start: "Стартовые позиции",
    start_fixed: "Фиксированные",
    start_random: "Случайные",
    opt_res: "Стартовые ресурсы",
    res_standard: "Обычные",
    res_high: "Много ресурсов",
    lrGameVan: "Чистый Retribution",
    lrSeatsNote: "Хост сидит первым в своей команде; остальные занимают места в порядке входа.",
    lrSpoil: "сорвал запуск ×{n}",
    onRooms: "В комнатах",
  },
  es: {
    lrTitle: "Salas del launcher",
    lrNote: "Prepara aquí una partida: el mapa, los equipos, la raza y el héroe de cada uno. Cuando todos estén listos, una cuenta atrás de 10 s — luego el juego se inicia para todos y todos entran juntos en esta partida (nuestros servidores, sin clasificación).",
    lrCreate: "Crear una sala",
    lrNone: "Aún no hay salas — crea una y envía su nombre a tus amigos.",
    lrJoin: "Unirse",
    lrFull: "llena",
    lrPlaying: "en partida",
    lrSignIn: "Inicia sesión con Steam (el chat de la página principal) para crear una sala o unirte a una.",
    lrSignInBtn: "Iniciar sesión",
    lrLeave: "Salir de la sala",
    lrTeam: "Equipo {n}",
    lrFree: "Plaza libre",
    lrSit: "Ocupar esta plaza",
    lrKick: "Expulsar de la sala",
    lrOwner: "Dueño de la sala",
    lrReady: "Listo",
    lrNotReady: "No listo",
    lrIsReady: "listo",
    lrWaiting: "no listo",
    lrAway: "launcher cerrado",
    lrMap: "Mapa",
    lrMode: "Modo",
    lrRace: "Tu raza",
    lrHero: "Héroe",
    lrRandomHero: "Héroe aleatorio",
    lrName: "Nombre de la sala",
    lrNet: "Nuestros servidores desde cada jugador",
    lrNetPick: "La partida se jugará en: {node} (peor latencia: {ms} ms)",
    lrNetMeasuring: "Midiendo las latencias…",
    lrNetNone: "Ninguno de nuestros servidores es accesible para todos los jugadores: el juego probará el primero y quien no llegue a él puede desconectarse.",
    lrNetVia: "a través de {node}",
    lrNetNoStream: "responde, pero el flujo de datos no pasa",
    lrNetMs: "{ms} ms",
    lrNetAgain: "Medir de nuevo",
    lrCd: "Todos listos — el juego empieza en {n} s",
    lrCdHint: "Pulsa «No listo» para detenerla.",
    lrNeedAll: "Esperando a que se ocupen todas las plazas y todos estén listos.",
    lrLaunching: "Iniciando los juegos…",
    lrCancel: "Cancelar el inicio",
    lrPlayingNow: "La partida está en curso. Al terminar, volverás a esta sala.",
    lrWhyAddon: "Activa el complemento «Automatch v2.0» en Complementos — la partida de la sala pasa por él.",
    lrWhyVer: "Esta sala es para Tevra {v}; tú tienes Tevra {mine}.",
    lrWhyOs: "Las salas funcionan en Windows y Linux.",
    lrWhyVan: "Esta sala es para Retribution original — este launcher no tiene el juego original.",
    g_starting: "iniciando el juego",
    g_waiting_game: "esperando al juego",
    g_accepted: "el juego lo aceptó",
    g_walking: "hacia «Buscar partida»",
    g_army: "configurando el ejército",
    g_searching: "en la búsqueda",
    g_matched: "partida encontrada",
    g_room: "sala del anfitrión abierta",
    g_in_room: "en la sala",
    g_loading: "cargando",
    g_playing: "jugando",
    g_failed: "falló",
    n_joined: "{who} entró en la sala.",
    n_left: "{who} salió de la sala.",
    n_gone: "{who} cerró el launcher y salió de la sala.",
    n_kicked: "Se expulsó a {who} de la sala.",
    n_unready: "{who} no está listo — la cuenta atrás se detuvo.",
    n_changed: "{who} cambió el ejército — la cuenta atrás se detuvo.",
    n_conf: "Los ajustes de la sala cambiaron — la cuenta atrás se detuvo.",
    n_cd_stop: "La cuenta atrás se detuvo{who2}.",
    n_late: "No todos entraron en la búsqueda en {secs} s ({who}) — se cancela el inicio.",
    n_version: "Otra versión del juego{who2} — se cancela el inicio.",
    n_match: "La partida no llegó a formarse ({why}){who2} — se cancela el inicio.",
    n_left_search: "{who} salió de la búsqueda — se cancela el inicio.",
    n_cancel: "{who} canceló el inicio.",
    n_game_failed: "El juego no pudo iniciarse ({why}){who2} — se cancela el inicio.",
    n_played: "La partida ha terminado. ¡Hola de nuevo! Pulsa «Listo» para jugar otra.",
    n_race: "{who}: el juego tenía otra raza ({why}) — se cancela el inicio. Ahora el launcher configura él mismo el ejército de la sala.",
    e_full: "La sala está llena.",
    e_state: "La sala está iniciando una partida ahora mismo.",
    e_kicked: "Te han expulsado de esta sala — espera un poco.",
    e_busy: "Primero termina el inicio de tu sala.",
    e_no_room: "La sala ya no existe.",
    e_auth: "Primero inicia sesión con Steam.",
    e_owner: "Solo el dueño de la sala puede cambiar eso.",
    e_too_many_players: "Demasiados jugadores para ese modo.",
    e_bad: "No es posible.",
    gf_no_pipe: "el juego se ejecuta sin «Automatch v2.0» (MMFind 0.47+) — reinícialo desde el launcher",
    gf_no_game: "el juego no se inició",
    gf_wrong_game: "se está ejecutando el otro juego",
    gf_busy_match: "el juego está en una partida",
    gf_in_lobby: "el juego está en una sala",
    gf_not_menu: "el juego no está en su menú principal",
    gf_no_ownlobby: "la sala del anfitrión no se abrió",
    gf_walk_timeout: "«Buscar partida» no se abrió",
    gf_race: "el juego tenía otra raza",
    gf_left_screen: "el jugador salió de «Buscar partida»",
    gf_refused: "el juego rechazó el inicio",
    gf_server_cancelled: "el servidor lo canceló",
    gf_cancelled: "cancelado",
    gf_game_closed: "el juego se cerró",
    gf_no_answer: "el juego no respondió",
    gf_busy_room: "el juego está ocupado con otra sala",
    gf_army: "no se pudo configurar el ejército",
    gf_expired: "se acabó el tiempo del inicio",
    lrMaps: "Mapas",
    lrMapsPick: "Elegir mapas",
    lrMapsN: "marcados: {n}",
    lrMapsRandom: "La partida se juega en uno de los mapas marcados, elegido al azar.",
    lrMapsDone: "Hecho",
    lrMapsFilter: "Buscar un mapa",
    lrMatchMap: "Mapa de la partida: {name}",
    lrOpts: "Ajustes de la partida",
    opt_win: "Condición de victoria",
    win_vpc: "Control de puntos de victoria",
    win_annihilate: "Aniquilación",
    win_vpc_hero: "Puntos – Asalto de héroes",
    win_annihilate_hero: "Aniquilación – Asalto de héroes",
    opt_vp: "Puntos de victoria",
    opt_start: "Posiciones iniciales",
    start_fixed: "Fijas",
    start_random: "Aleatorias",
    opt_res: "Recursos iniciales",
    res_standard: "Estándar",
    res_high: "Recursos altos",
    lrGameVan: "Retribution original",
    lrSeatsNote: "El anfitrión va primero en su equipo; los demás ocupan sus plazas en el orden de la sala.",
    lrSpoil: "estropeó un inicio ×{n}",
    onRooms: "En salas",
  },
  fr: {
    lrTitle: "Salons du launcher",
    lrNote: "Préparez un match ici : la carte, les équipes, la race et le héros de chacun. Quand tout le monde est prêt, un compte à rebours de 10 s — puis le jeu démarre pour tous et vous vous retrouvez tous dans ce match (nos serveurs, sans classement).",
    lrCreate: "Créer un salon",
    lrNone: "Pas encore de salon — créez-en un et envoyez son nom à vos amis.",
    lrJoin: "Rejoindre",
    lrFull: "complet",
    lrPlaying: "en jeu",
    lrSignIn: "Connectez-vous avec Steam (le chat de la page d'accueil) pour créer ou rejoindre un salon.",
    lrSignInBtn: "Se connecter",
    lrLeave: "Quitter le salon",
    lrTeam: "Équipe {n}",
    lrFree: "Place libre",
    lrSit: "Prendre cette place",
    lrKick: "Retirer du salon",
    lrOwner: "Propriétaire du salon",
    lrReady: "Prêt",
    lrNotReady: "Pas prêt",
    lrIsReady: "prêt",
    lrWaiting: "pas prêt",
    lrAway: "launcher fermé",
    lrMap: "Carte",
    lrMode: "Mode",
    lrRace: "Votre race",
    lrHero: "Héros",
    lrRandomHero: "Héros aléatoire",
    lrName: "Nom du salon",
    lrNet: "Nos serveurs depuis chaque joueur",
    lrNetPick: "Le match se jouera sur : {node} (pire latence : {ms} ms)",
    lrNetMeasuring: "Mesure des latences…",
    lrNetNone: "Aucun de nos serveurs n'est joignable par tous les joueurs : le jeu essaiera le premier, un joueur qui ne peut pas le joindre risque d'être déconnecté.",
    lrNetVia: "via {node}",
    lrNetNoStream: "répond, mais le flux ne passe pas",
    lrNetMs: "{ms} ms",
    lrNetAgain: "Mesurer à nouveau",
    lrCd: "Tous prêts — le jeu démarre dans {n} s",
    lrCdHint: "Cliquez sur « Pas prêt » pour l'arrêter.",
    lrNeedAll: "On attend que toutes les places soient prises et que tout le monde soit prêt.",
    lrLaunching: "Lancement des jeux…",
    lrCancel: "Annuler le lancement",
    lrPlayingNow: "Le match est en cours. Ensuite, vous reviendrez dans ce salon.",
    lrWhyAddon: "Activez l'extension « Automatch v2.0 » dans Extensions — le match du salon passe par elle.",
    lrWhyVer: "Ce salon est pour Tevra {v}, vous avez Tevra {mine}.",
    lrWhyOs: "Les salons fonctionnent sous Windows et Linux.",
    lrWhyVan: "Ce salon est pour Retribution d'origine — ce launcher n'a pas le jeu d'origine.",
    g_starting: "lancement du jeu",
    g_waiting_game: "attente du jeu",
    g_accepted: "le jeu l'a accepté",
    g_walking: "vers « Trouver une partie »",
    g_army: "réglage de l'armée",
    g_searching: "en recherche",
    g_matched: "match trouvé",
    g_room: "salon de l'hôte ouvert",
    g_in_room: "dans le salon",
    g_loading: "chargement",
    g_playing: "en jeu",
    g_failed: "échec",
    n_joined: "{who} a rejoint le salon.",
    n_left: "{who} a quitté le salon.",
    n_gone: "{who} a fermé le launcher et quitté le salon.",
    n_kicked: "{who} a été retiré du salon.",
    n_unready: "{who} n'est pas prêt — le compte à rebours s'est arrêté.",
    n_changed: "{who} a changé d'armée — le compte à rebours s'est arrêté.",
    n_conf: "Les réglages du salon ont changé — le compte à rebours s'est arrêté.",
    n_cd_stop: "Le compte à rebours s'est arrêté{who2}.",
    n_late: "Tout le monde n'est pas entré dans la recherche en {secs} s ({who}) — le lancement est annulé.",
    n_version: "Une autre version du jeu{who2} — le lancement est annulé.",
    n_match: "Le match ne s'est pas formé ({why}){who2} — le lancement est annulé.",
    n_left_search: "{who} a quitté la recherche — le lancement est annulé.",
    n_cancel: "{who} a annulé le lancement.",
    n_game_failed: "Le jeu n'a pas pu démarrer ({why}){who2} — le lancement est annulé.",
    n_played: "Le match est terminé — bon retour ! Cliquez sur « Prêt » pour en lancer un autre.",
    n_race: "{who} : le jeu avait une autre race ({why}) — le lancement est annulé. Le launcher règle désormais lui-même l'armée du salon.",
    e_full: "Le salon est complet.",
    e_state: "Le salon lance un match en ce moment.",
    e_kicked: "Vous avez été retiré de ce salon — patientez un peu.",
    e_busy: "Terminez d'abord le lancement de votre salon.",
    e_no_room: "Le salon n'existe plus.",
    e_auth: "Connectez-vous d'abord avec Steam.",
    e_owner: "Seul le propriétaire du salon peut modifier cela.",
    e_too_many_players: "Trop de joueurs pour ce mode.",
    e_bad: "Impossible.",
    gf_no_pipe: "le jeu tourne sans « Automatch v2.0 » (MMFind 0.47+) — relancez-le depuis le launcher",
    gf_no_game: "le jeu n'a pas démarré",
    gf_wrong_game: "c'est l'autre jeu qui tourne",
    gf_busy_match: "le jeu est en plein match",
    gf_in_lobby: "le jeu est dans un salon",
    gf_not_menu: "le jeu n'est pas dans son menu principal",
    gf_no_ownlobby: "le salon de l'hôte ne s'est pas ouvert",
    gf_walk_timeout: "« Trouver une partie » ne s'est pas ouvert",
    gf_race: "le jeu avait une autre race",
    gf_left_screen: "le joueur a quitté « Trouver une partie »",
    gf_refused: "le jeu a refusé le lancement",
    gf_server_cancelled: "le serveur l'a annulé",
    gf_cancelled: "annulé",
    gf_game_closed: "le jeu s'est fermé",
    gf_no_answer: "le jeu n'a pas répondu",
    gf_busy_room: "le jeu est occupé par un autre salon",
    gf_army: "l'armée n'a pas pu être réglée",
    gf_expired: "le délai du lancement est dépassé",
    lrMaps: "Cartes",
    lrMapsPick: "Choisir les cartes",
    lrMapsN: "cochées : {n}",
    lrMapsRandom: "Le match se joue sur l'une des cartes cochées, tirée au hasard.",
    lrMapsDone: "Terminé",
    lrMapsFilter: "Chercher une carte",
    lrMatchMap: "Carte du match : {name}",
    lrOpts: "Réglages du match",
    opt_win: "Condition de victoire",
    win_vpc: "Contrôle des points de victoire",
    win_annihilate: "Annihilation",
    win_vpc_hero: "Points – Assaut des héros",
    win_annihilate_hero: "Annihilation – Assaut des héros",
    opt_vp: "Points de victoire",
    opt_start: "Positions de départ",
    start_fixed: "Fixes",
    start_random: "Aléatoires",
    opt_res: "Ressources de départ",
    res_standard: "Standard",
    res_high: "Ressources élevées",
    lrGameVan: "Retribution d'origine",
    lrSeatsNote: "L'hôte est placé en premier dans son équipe ; les autres prennent leur place dans l'ordre du salon.",
    lrSpoil: "a gâché un lancement ×{n}",
    onRooms: "Dans les salons",
  },
  de: {
    lrTitle: "Launcher-Räume",
    lrNote: "Stellt hier ein Match zusammen: Karte, Teams, Rasse und Held jedes Spielers. Sind alle bereit, läuft ein Countdown von 10 s – dann startet das Spiel bei allen und ihr landet gemeinsam in diesem Match (unsere Server, ohne Wertung).",
    lrCreate: "Raum erstellen",
    lrNone: "Noch keine Räume – erstelle einen und schick seinen Namen an deine Freunde.",
    lrJoin: "Beitreten",
    lrFull: "voll",
    lrPlaying: "im Spiel",
    lrSignIn: "Melde dich mit Steam an (im Chat auf der Startseite), um einen Raum zu erstellen oder einem beizutreten.",
    lrSignInBtn: "Anmelden",
    lrLeave: "Raum verlassen",
    lrTeam: "Team {n}",
    lrFree: "Freier Platz",
    lrSit: "Diesen Platz nehmen",
    lrKick: "Aus dem Raum entfernen",
    lrOwner: "Raumbesitzer",
    lrReady: "Bereit",
    lrNotReady: "Nicht bereit",
    lrIsReady: "bereit",
    lrWaiting: "nicht bereit",
    lrAway: "Launcher geschlossen",
    lrMap: "Karte",
    lrMode: "Modus",
    lrRace: "Deine Rasse",
    lrHero: "Held",
    lrRandomHero: "Zufälliger Held",
    lrName: "Raumname",
    lrNet: "Unsere Server von jedem Spieler aus",
    lrNetPick: "Das Match läuft über: {node} (höchste Latenz {ms} ms)",
    lrNetMeasuring: "Latenzen werden gemessen…",
    lrNetNone: "Keiner unserer Server ist für alle Spieler erreichbar: Das Spiel versucht den ersten, ein Spieler, der ihn nicht erreicht, kann herausfallen.",
    lrNetVia: "über {node}",
    lrNetNoStream: "antwortet, aber der Datenstrom kommt nicht durch",
    lrNetMs: "{ms} ms",
    lrNetAgain: "Erneut messen",
    lrCd: "Alle bereit – das Spiel startet in {n} s",
    lrCdHint: "Klicke auf „Nicht bereit“, um ihn anzuhalten.",
    lrNeedAll: "Warten, bis alle Plätze besetzt und alle bereit sind.",
    lrLaunching: "Die Spiele werden gestartet…",
    lrCancel: "Start abbrechen",
    lrPlayingNow: "Das Match läuft. Danach bist du wieder in diesem Raum.",
    lrWhyAddon: "Aktiviere das Add-on „Automatch v2.0“ unter Add-ons – das Match des Raums läuft darüber.",
    lrWhyVer: "Dieser Raum ist für Tevra {v}, du hast Tevra {mine}.",
    lrWhyOs: "Räume funktionieren unter Windows und Linux.",
    lrWhyVan: "Dieser Raum ist für Vanilla Retribution – dieser Launcher hat kein Vanilla-Spiel.",
    g_starting: "Spiel wird gestartet",
    g_waiting_game: "Warten auf das Spiel",
    g_accepted: "vom Spiel angenommen",
    g_walking: "zu „Spiel suchen“",
    g_army: "Armee wird eingestellt",
    g_searching: "in der Suche",
    g_matched: "Match gefunden",
    g_room: "Raum des Hosts offen",
    g_in_room: "im Raum",
    g_loading: "lädt",
    g_playing: "spielt",
    g_failed: "fehlgeschlagen",
    n_joined: "{who} ist dem Raum beigetreten.",
    n_left: "{who} hat den Raum verlassen.",
    n_gone: "{who} hat den Launcher geschlossen und den Raum verlassen.",
    n_kicked: "{who} wurde aus dem Raum entfernt.",
    n_unready: "{who} ist nicht bereit – der Countdown wurde angehalten.",
    n_changed: "{who} hat die Armee geändert – der Countdown wurde angehalten.",
    n_conf: "Die Einstellungen des Raums wurden geändert – der Countdown wurde angehalten.",
    n_cd_stop: "Der Countdown wurde angehalten{who2}.",
    n_late: "Nicht alle sind in {secs} s in die Suche gekommen ({who}) – der Start ist abgesagt.",
    n_version: "Eine andere Spielversion{who2} – der Start ist abgesagt.",
    n_match: "Das Match kam nicht zustande ({why}){who2} – der Start ist abgesagt.",
    n_left_search: "{who} hat die Suche verlassen – der Start ist abgesagt.",
    n_cancel: "{who} hat den Start abgesagt.",
    n_game_failed: "Das Spiel konnte nicht starten ({why}){who2} – der Start ist abgesagt.",
    n_played: "Das Match ist vorbei – willkommen zurück! Klicke auf „Bereit“ für das nächste.",
    n_race: "{who}: Im Spiel war eine andere Rasse eingestellt ({why}) – der Start ist abgesagt. Der Launcher stellt die Armee des Raums jetzt selbst ein.",
    e_full: "Der Raum ist voll.",
    e_state: "Der Raum startet gerade ein Match.",
    e_kicked: "Du wurdest aus diesem Raum entfernt – warte ein wenig.",
    e_busy: "Schließe zuerst den Start deines Raums ab.",
    e_no_room: "Den Raum gibt es nicht mehr.",
    e_auth: "Melde dich zuerst mit Steam an.",
    e_owner: "Nur der Raumbesitzer kann das ändern.",
    e_too_many_players: "Zu viele Spieler für diesen Modus.",
    e_bad: "Nicht möglich.",
    gf_no_pipe: "das Spiel läuft ohne „Automatch v2.0“ (MMFind 0.47+) – starte es über den Launcher neu",
    gf_no_game: "das Spiel ist nicht gestartet",
    gf_wrong_game: "das andere Spiel läuft",
    gf_busy_match: "das Spiel ist in einem Match",
    gf_in_lobby: "das Spiel ist in einer Lobby",
    gf_not_menu: "das Spiel ist nicht im Hauptmenü",
    gf_no_ownlobby: "der Raum des Hosts wurde nicht geöffnet",
    gf_walk_timeout: "„Spiel suchen“ hat sich nicht geöffnet",
    gf_race: "im Spiel war eine andere Rasse eingestellt",
    gf_left_screen: "der Spieler hat „Spiel suchen“ verlassen",
    gf_refused: "das Spiel hat den Start abgelehnt",
    gf_server_cancelled: "der Server hat abgesagt",
    gf_cancelled: "abgebrochen",
    gf_game_closed: "das Spiel wurde geschlossen",
    gf_no_answer: "das Spiel hat nicht geantwortet",
    gf_busy_room: "das Spiel ist mit einem anderen Raum beschäftigt",
    gf_army: "die Armee konnte nicht eingestellt werden",
    gf_expired: "die Startzeit ist abgelaufen",
    lrMaps: "Karten",
    lrMapsPick: "Karten wählen",
    lrMapsN: "ausgewählt: {n}",
    lrMapsRandom: "Das Match nimmt zufällig eine der ausgewählten Karten.",
    lrMapsDone: "Fertig",
    lrMapsFilter: "Karte suchen",
    lrMatchMap: "Karte des Matches: {name}",
    lrOpts: "Match-Einstellungen",
    opt_win: "Siegbedingung",
    win_vpc: "Siegpunktkontrolle",
    win_annihilate: "Vernichtung",
    win_vpc_hero: "Siegpunkte – Heldenangriff",
    win_annihilate_hero: "Vernichtung – Heldenangriff",
    opt_vp: "Siegpunkte",
    opt_start: "Startpositionen",
    start_fixed: "Fest",
    start_random: "Zufällig",
    opt_res: "Startressourcen",
    res_standard: "Standard",
    res_high: "Viele Ressourcen",
    lrGameVan: "Vanilla Retribution",
    lrSeatsNote: "Der Host sitzt in seinem Team an erster Stelle; die anderen nehmen ihre Plätze in der Reihenfolge des Raums ein.",
    lrSpoil: "hat einen Start verpatzt ×{n}",
    onRooms: "In Räumen",
  },
});

/* ==== state ==== */

const LR = {
  list: [], room: null, cat: {}, host: '', skew: 0, here: 0, pingT: 0, pinging: false, launched: null, gameEv: null,
  pop: false, mapsOpen: false, mapsEdit: null, mapsFind: '', holdUntil: 0, holdT: 0, popForce: false,
};
const LR_HERE_MS = 15000;
const LR_PINGS_MS = 120000;
const LR_HOLD_MS = 8000;
const LR_DEFAULT_OPTS = { win: ['vpc', 'annihilate'], vp: [250, 500, 1000], start: ['fixed', 'random'], res: ['standard', 'high'] };
const LR_MODES = ['1v1', '2v2', '3v3'];
const LR_HERO_RU = {
  'Chaos Lord': 'Лорд Хаоса', 'Plague Champion': 'Чумной чемпион', 'Chaos Sorcerer': 'Колдун Хаоса', Warlock: 'Варлок',
  'Warp Spider Exarch': 'Экзарх Варп-пауков', Farseer: 'Провидец', Inquisitor: 'Инквизитор', Commissar: 'Комиссар',
  'Lord General': 'Лорд-генерал', 'Brother-Captain': 'Брат-капитан', 'Eversor Assassin': 'Ассасин Эверсор',
  Daemonhunter: 'Охотник на демонов', Warboss: 'Варбосс', 'Kommando Nob': 'Коммандо-ноб', Mekboy: 'Мекбой',
  'Force Commander': 'Командор', Apothecary: 'Апотекарий', Techmarine: 'Техмарин', 'XV-8 Crisis Commander': 'Командир «Кризис» XV-8',
  Ethereal: 'Эфирный', 'Hive Tyrant': 'Тиран улья', 'Ravener Alpha': 'Альфа-потрошитель', 'Lictor Alpha': 'Альфа-ликтор',
};

function lrMe() { return roomsMe(); }
function lrSeats(room) { return room && Array.isArray(room.slots) ? room.slots : []; }
function lrMine(room) { const me = lrMe(); return !!me && lrSeats(room).some((s) => s && String(s.steam) === me); }
function lrMySeat(room) { const me = lrMe(); return lrSeats(room).find((s) => s && String(s.steam) === me) || null; }
function lrGame(game) { return game === 'vanilla' ? 'vanilla' : 'tevra'; }
function lrStr(v) { return v == null ? '' : String(v); }
function lrOpen(room) { return room && (room.state === 'lobby' || room.state === 'countdown'); }
function lrMayEdit(room) { return lrOpen(room) && String(room.owner) === lrMe() && lrMe() !== ''; }

function lrAssets() {
  const live = rmHttpsBase(LIVE.host);
  return (rmHttpsBase(LR.host) || live || rmHttpsBase(RM.host) || ROOMS_HOST) + '/tevra/assets/';
}
function lrMapPic(key) { return lrAssets() + 'maps/' + rmPct(key) + '.png'; }
function lrOwnRacePic(race) { return RM_RACE_KEYS.includes(race) ? 'icons/races/' + race + '.svg' : ''; }

// A word from the service shown through a text table: the key's text, else the word itself.
function lrGameTxt(word) { return rmTextOr('g_' + word, word); }
function lrHeroName(name) { const n = lrStr(name); return lang === 'ru' && rmOwn(LR_HERO_RU, n) ? LR_HERO_RU[n] : n; }
function lrErrText(code) { const c = lrStr(code); return rmHasText('e_' + c) ? t(`e_${c}`) : c; }

/* ==== calls ==== */

async function lrCatalog(game) {
  const g = lrGame(game);
  if (rmOwn(LR.cat, g)) return LR.cat[g];
  try {
    const cat = await invoke('lroom_list', { what: 'catalog', game: g });
    if (!cat || typeof cat !== 'object') return null;
    LR.cat[g] = cat;
    if (typeof cat.host === 'string' && cat.host) LR.host = cat.host;
    return cat;
  } catch (e) { return null; }
}

async function lrCall(verb, body) {
  let ans;
  try { ans = await invoke('lroom_api', { verb, body: body || {} }); } catch (e) { failToast(e); return null; }
  if (ans && ans.ok === false && verb !== 'here') toast(lrErrText(ans.error), true);
  if (ans && ans.room && typeof ans.room === 'object') lrSet(ans.room);
  return ans;
}

// The summary of a room view, as the list shows it.
function lrSummary(v) {
  const taken = lrSeats(v).filter((s) => s && typeof s === 'object');
  const owner = taken.find((s) => String(s.steam) === String(v.owner));
  return {
    id: v.id, name: v.name, game: v.game, ver: v.ver, mode: v.mode, map: v.map, map_name: v.map_name, state: v.state,
    players: taken.length, cap: lrSeats(v).length, names: taken.map((s) => lrStr(s.name)), owner: v.owner,
    owner_name: owner ? owner.name : '',
  };
}

function lrLeaveRoom() {
  LR.room = null;
  LR.mapsOpen = false;
  LR.mapsEdit = null;
  LR.mapsFind = '';
  LR.holdUntil = 0;
}

function lrSet(view) {
  if (!view || typeof view !== 'object' || view.id == null) return;
  if (typeof view.now === 'number' && Number.isFinite(view.now)) LR.skew = view.now - Date.now();
  const kept = LR.room;
  const same = kept && String(kept.id) === String(view.id);
  if (same && kept.state === 'launching' && view.state === 'lobby' && kept.launch && LR.launched != null && LR.launched === kept.launch.t) {
    invoke('lroom_launch_cancel', { room: String(view.id) }).catch(() => {});
  }
  if (lrMine(view)) {
    const first = !kept || !same;
    if (first || (Number(view.seq) || 0) >= (Number(kept.seq) || 0)) {
      LR.room = view;
      if (first) {
        LR.pingT = 0;
        lrCatalog(view.game).then(() => lrRender());
      }
    }
  } else if (same) {
    lrLeaveRoom();
  }
  const sum = lrSummary(view);
  const i = LR.list.findIndex((r) => r && String(r.id) === String(view.id));
  if (i >= 0) LR.list[i] = sum; else LR.list.push(sum);
  lrRender();
  lrLaunchCheck();
  onSoon();
}

async function lrLoad() {
  try {
    const ans = await invoke('lroom_list', {});
    LR.list = ans && Array.isArray(ans.rooms) ? ans.rooms.filter((r) => r && typeof r === 'object') : [];
    if (ans && typeof ans.host === 'string' && ans.host) LR.host = ans.host;
    onSoon();
  } catch (e) { /* the last list stays */ }
  if (lrMe() && !LR.room) {
    try {
      const ans = await invoke('lroom_api', { verb: 'get', body: {} });
      if (ans && ans.ok && ans.room && typeof ans.room === 'object' && lrMine(ans.room)) {
        LR.room = ans.room;
        LR.pingT = 0;
        await lrCatalog(ans.room.game);
        lrLaunchCheck();
      }
    } catch (e) { /* not in a room */ }
  }
  lrRender();
}

function lrAddonNumber(c) {
  const m = /(\d+(?:\.\d+)?)$/.exec(lrStr(c && c.latest));
  return m ? m[1] : '0';
}

// Whether this launcher can relay through a chain of nodes: add-on versions are compared part by
// part, so 0.100 counts as newer than 0.46.
function lrChain() {
  const am = rmCompByBase('automatch');
  const relay = rmComps().find((c) => c.id === 'relay');
  return !!((am && am.enabled && rmVerCmp(lrAddonNumber(am), '0.46') >= 0) || (relay && relay.enabled && rmVerCmp(lrAddonNumber(relay), '22') >= 0));
}

async function lrPings() {
  if (LR.pinging) return;
  LR.pinging = true;
  LR.pingT = Date.now();
  lrRender(true);
  try {
    const ans = (await invoke('lroom_pings', {})) || {};
    await invoke('lroom_api', { verb: 'pings', body: { pings: ans.pings || {}, raw: ans.raw || {}, chain: lrChain() } });
  } catch (e) { /* the next round measures again */ }
  LR.pinging = false;
  lrRender(true);
}

function lrCountdown() {
  const el = $('lrCdN');
  if (!el || !LR.room) return;
  const end = Number(LR.room.cd_end) || 0;
  el.textContent = String(Math.max(0, Math.ceil((end - (Date.now() + LR.skew)) / 1000)));
}

function lrWhyNot(room) {
  if (!S || !rmOsJoins()) return t('lrWhyOs');
  if (room.game === 'vanilla' && !S.vanilla_offered) return t('lrWhyVan');
  const mine = lrStr(S.installed_version);
  if (room.game !== 'vanilla' && room.ver && /^\d/.test(mine) && !verSame(room.ver, mine)) return t('lrWhyVer', { v: lrStr(room.ver), mine });
  const am = rmCompByBase('automatch');
  if (am && !am.enabled) return t('lrWhyAddon');
  return '';
}

async function lrLaunchCheck() {
  const room = LR.room;
  if (!room || room.state !== 'launching' || !room.launch || typeof room.launch !== 'object' || !lrMine(room)) return;
  if (LR.launched === room.launch.t) return;
  LR.launched = room.launch.t;
  LR.gameEv = { ev: 'starting' };
  let ans;
  try { ans = await invoke('lroom_api', { verb: 'ticket', body: {} }); } catch (e) { return; }
  if (!ans || !ans.ok) return;
  const tell = (reason) => invoke('lroom_api', { verb: 'game', body: { ev: 'failed', reason } }).catch(() => {});
  const why = lrWhyNot(room);
  if (why) { tell('no_pipe'); toast(why, true); return; }
  try {
    const ticket = ans.ticket;
    const want = ticket && ticket.game === 'vanilla' ? 'vanilla' : 'tevra';
    const probe = (await invoke('lroom_probe', {})) || {};
    const games = probe && Array.isArray(probe.games) ? probe.games.filter((g) => g && (!g.kind || g.kind === want)) : [];
    const wait = await rmGameWait(games.length > 0, probe.running, want);
    await invoke('lroom_launch', { ticket, wait });
  } catch (e) {
    tell('error');
    failToast(e);
  }
}

async function lrCreate() {
  if (!S) return;
  const game = VAN() ? 'vanilla' : 'tevra';
  const cat = await lrCatalog(game);
  const maps = cat && cat.maps && Array.isArray(cat.maps['1v1']) ? cat.maps['1v1'].filter((m) => m && m.key) : [];
  const map = maps.length ? lrStr(maps[Math.floor(Math.random() * maps.length)].key) : '';
  const me = CH.me && CH.me.name ? String(CH.me.name) : 'Player';
  lrCall('create', { game, ver: game === 'vanilla' ? '' : lrStr(S.installed_version), mode: '1v1', map, name: me + ': 1v1' });
}

/* ==== the list ==== */

function lrListHtml() {
  if (!lrMe()) return html`<div class="note">${t('lrSignIn')} <button class="btn small gold" id="lrSignIn">${t('lrSignInBtn')}</button></div>`;
  if (!LR.list.length) return html`<div class="note">${t('lrNone')}</div>`;
  return html`${LR.list.map((r) => {
    const open = r.state === 'lobby' || r.state === 'countdown';
    const free = (Number(r.players) || 0) < (Number(r.cap) || 0);
    const end = !open ? html`<span class="tag">${t('lrPlaying')}</span>` : free
      ? html`<button class="btn small lr-join" data-id="${lrStr(r.id)}">${t('lrJoin')}</button>` : html`<span class="tag">${t('lrFull')}</span>`;
    const gameTag = r.game === 'vanilla' ? html`<span class="tag van">${t('roomsVan')}</span>` : html`<span class="tag tevra">${'Tevra ' + lrStr(r.ver)}</span>`;
    return html`<div class="room lr-card">${rmPicBox('mmap', r.map ? lrMapPic(r.map) : '')}<div class="rbody">
      <div class="rh">${r.mode ? html`<span class="tag">${lrStr(r.mode)}</span>` : ''}${gameTag}<span class="rn" title="${lrStr(r.name)}">${lrStr(r.name) || '—'}</span>${end}</div>
      <div class="rmap">${lrStr(r.map_name) || lrStr(r.map)} · ${Number(r.players) || 0}/${Number(r.cap) || 0}</div>
      <div class="lr-names">${(Array.isArray(r.names) ? r.names : []).map(lrStr).join(', ')}</div></div></div>`;
  })}`;
}

function lrHeld() { return LR.mapsOpen || Date.now() < LR.holdUntil; }

function lrRender(force) {
  const view = $('rooms');
  if (!view) return;
  const inRoom = !!LR.room;
  $('lrN').textContent = LR.list.length ? String(LR.list.length) : '';
  $('lrCreate').classList.toggle('hidden', inRoom || !lrMe());
  view.classList.toggle('in-lroom', inRoom);
  if (lrHeld() && !force && !LR.popForce) return;
  LR.popForce = false;
  const box = $('lrRoom');
  const list = $('lrList');
  if (inRoom) {
    const focused = document.activeElement && document.activeElement.id === 'lrNameIn' ? document.activeElement : null;
    const typed = focused ? { value: focused.value, start: focused.selectionStart, end: focused.selectionEnd } : null;
    box.innerHTML = lrRoomHtml(LR.room);
    box.classList.remove('hidden');
    list.classList.add('hidden');
    lrBind(LR.room);
    if (typed) {
      const el = $('lrNameIn');
      if (el) { el.value = typed.value; el.focus(); try { el.setSelectionRange(typed.start, typed.end); } catch (e) { /* not a text field */ } }
    }
  } else {
    box.classList.add('hidden');
    box.innerHTML = '';
    list.classList.remove('hidden');
    list.innerHTML = lrListHtml();
    list.querySelectorAll('.lr-join').forEach((b) => b.addEventListener('click', () => lrCall('join', { id: b.dataset.id })));
    const si = $('lrSignIn');
    if (si) si.addEventListener('click', () => chLogin());
    rmBindFallbacks(list);
  }
}

/* ==== the room ==== */

function lrArmy(seat, cat) {
  const race = lrStr(seat.race);
  if (!race || race === 'random') return html`<span class="lr-army">${raceImg('random')}${t('race_random')}</span>`;
  const heroes = cat && cat.heroes && Array.isArray(cat.heroes[race]) ? cat.heroes[race] : [];
  const hero = Number(seat.hero);
  const raceName = rmTextOr(`race_${race}`, race);
  if (Number.isInteger(hero) && hero >= 0 && hero < heroes.length && heroes[hero] != null) {
    const pic = lrAssets() + 'heroes/' + rmPct(race) + '_' + hero + '.png';
    return html`<span class="lr-army">${raceImg(race)}${rmPicImg('lr-hp', [pic, lrOwnRacePic(race)], '')}${raceName} · ${lrHeroName(heroes[hero])}</span>`;
  }
  return html`<span class="lr-army">${raceImg(race)}<span class="race race-rnd lr-hq">?</span>${raceName} · ${t('lrRandomHero')}</span>`;
}

function lrSlot(room, seat, i, cat) {
  const me = lrMe();
  if (!seat || typeof seat !== 'object') {
    const sit = lrOpen(room) ? html`<button class="btn-line small lr-sit" data-slot="${i}">${t('lrSit')}</button>` : '';
    return html`<div class="lr-slot free"><span>${t('lrFree')}</span>${sit}</div>`;
  }
  const mine = String(seat.steam) === me;
  const av = /^https:\/\//i.test(lrStr(seat.avatar)) ? avatar(seat.avatar) : avatar('');
  const crown = String(seat.owner) === 'true' || seat.owner === true || String(room.owner) === String(seat.steam)
    ? html`<span class="lr-crown" title="${t('lrOwner')}">♛</span>` : '';
  const spoil = Number(seat.spoil) > 0 ? html` <span class="lr-spoil">${t('lrSpoil', { n: Number(seat.spoil) })}</span>` : '';
  let state;
  if (room.state === 'launching' || room.state === 'playing') {
    const w = lrStr(seat.game);
    state = html`<span class="lr-gs${/^[a-z_]{1,32}$/.test(w) ? ' g-' + w : ''}">${w ? lrGameTxt(w) : ''}</span>`;
  } else if (!seat.here) state = html`<span class="lr-gs away">${t('lrAway')}</span>`;
  else state = html`<span class="lr-rd${seat.ready ? ' on' : ''}">${t(seat.ready ? 'lrIsReady' : 'lrWaiting')}</span>`;
  const kick = lrMayEdit(room) && !mine ? html`<button class="lr-kick" data-steam="${lrStr(seat.steam)}" title="${t('lrKick')}" aria-label="${t('lrKick')}">×</button>` : '';
  return html`<div class="lr-slot${mine ? ' mine' : ''}${seat.ready ? ' ready' : ''}">${av}<div class="lr-who">
    <div class="lr-line"><span class="nm" data-steam="${lrStr(seat.steam)}" data-name="${lrStr(seat.name)}">${lrStr(seat.name) || 'Player'}</span> ${crown}${spoil}</div>
    ${lrArmy(seat, cat)}</div>${state}${kick}</div>`;
}

function lrRaceSel(seat, cat) {
  const order = cat && Array.isArray(cat.race_order) ? cat.race_order.map(lrStr) : RM_RACE_KEYS;
  const race = lrStr(seat.race) || 'random';
  const opts = ['random'].concat(order).map((k) => html`<option value="${k}"${k === race ? markup(' selected') : ''}>${rmTextOr(`race_${k}`, k)}</option>`);
  return html`<label class="lbl" for="lrRace">${t('lrRace')}</label> ${raceImg(race)}<select id="lrRace" class="lr-dd">${opts}</select>`;
}

function lrHeroPick(seat, cat) {
  const race = lrStr(seat.race);
  if (!race || race === 'random') return '';
  const heroes = cat && cat.heroes && Array.isArray(cat.heroes[race]) ? cat.heroes[race] : [];
  const cur = Number(seat.hero);
  const btns = heroes.map((h, n) => html`<button class="lr-hero${cur === n ? ' on' : ''}" data-hero="${n}" aria-pressed="${cur === n ? 'true' : 'false'}">${rmPicImg('lr-hpic', [lrAssets() + 'heroes/' + rmPct(race) + '_' + n + '.png', lrOwnRacePic(race)], '')}${lrHeroName(h)}</button>`);
  const rnd = !(Number.isInteger(cur) && cur >= 0 && cur < heroes.length);
  btns.push(html`<button class="lr-hero${rnd ? ' on' : ''}" data-hero="-1" aria-pressed="${rnd ? 'true' : 'false'}"><span class="race race-rnd">?</span>${t('lrRandomHero')}</button>`);
  return html`<div class="lr-heroes" role="group" aria-label="${t('lrHero')}">${btns}</div>`;
}

function lrTicked(room) {
  const maps = Array.isArray(room.maps) ? room.maps.filter((m) => m && m.key != null) : [];
  if (maps.length) return maps.map((m) => ({ key: lrStr(m.key), name: lrStr(m.name) || lrStr(m.key) }));
  return room.map ? [{ key: lrStr(room.map), name: lrStr(room.map_name) || lrStr(room.map) }] : [];
}

function lrMapHtml(room, cat) {
  const launch = room.launch && typeof room.launch === 'object' && room.launch.map ? room.launch : null;
  const key = launch ? launch.map : room.map;
  const ticked = lrTicked(room);
  const pic = rmPicBox('lr-mm', key ? lrMapPic(key) : '');
  const name = launch ? t('lrMatchMap', { name: lrStr(launch.map_name) || lrStr(launch.map) }) : ticked.map((m) => m.name).join(', ');
  const catMaps = cat && cat.maps && Array.isArray(cat.maps[room.mode]) ? cat.maps[room.mode].filter((m) => m && m.key != null) : [];
  let chooser = '';
  if (lrMayEdit(room) && catMaps.length) {
    chooser = html`<button class="btn-line small lr-maps-btn" id="lrMapsBtn">${t('lrMapsPick')} · ${t('lrMapsN', { n: ticked.length })}</button>`;
    if (LR.mapsOpen) {
      const set = LR.mapsEdit || ticked.map((m) => m.key);
      const find = LR.mapsFind.toLowerCase();
      const rows = catMaps.filter((m) => lrStr(m.name || m.key).toLowerCase().includes(find)).map((m) => html`<label class="chk"><input type="checkbox" data-key="${lrStr(m.key)}"${set.includes(lrStr(m.key)) ? markup(' checked') : ''}> ${lrStr(m.name) || lrStr(m.key)}</label>`);
      chooser = html`${chooser}<div class="lr-maps"><input id="lrMapsFind" type="search" placeholder="${t('lrMapsFilter')}" value="${LR.mapsFind}"><div class="lr-maps-list">${rows}</div><button class="btn small gold" id="lrMapsDone">${t('lrMapsDone')}</button></div>`;
    }
  }
  const note = ticked.length > 1 && !launch ? html`<div class="lr-maps-note">${t('lrMapsRandom')}</div>` : '';
  return html`<div class="lr-mapbox">${pic}<div class="lr-mapcol"><div class="lr-mapname">${name}</div>${chooser}${note}</div></div>`;
}

function lrOptsHtml(room, cat) {
  const opts = room.opts && typeof room.opts === 'object' ? room.opts : {};
  const cur = { win: lrStr(opts.win) || 'vpc', vp: opts.vp == null ? 500 : opts.vp, start: lrStr(opts.start) || 'fixed', res: lrStr(opts.res) || 'standard' };
  const allowed = (k) => (cat && cat.opts && Array.isArray(cat.opts[k]) && cat.opts[k].length ? cat.opts[k] : LR_DEFAULT_OPTS[k]);
  const label = (k, v) => (k === 'vp' ? lrStr(v) : rmTextOr(k + '_' + v, v));
  const edit = lrMayEdit(room);
  const keys = ['win'].concat(cur.win === 'vpc' ? ['vp'] : [], ['start', 'res']);
  const rows = keys.map((k) => {
    const value = edit
      ? html`<select class="lr-dd lr-opt-sel" data-opt="${k}">${allowed(k).map((v) => html`<option value="${lrStr(v)}"${lrStr(v) === lrStr(cur[k]) ? markup(' selected') : ''}>${label(k, v)}</option>`)}</select>`
      : html`<b>${label(k, cur[k])}</b>`;
    return html`<div class="lr-opt"><span>${t(`opt_${k}`)}</span>${value}</div>`;
  });
  return html`<div class="lr-opts"><div class="lr-sub">${t('lrOpts')}</div>${rows}</div>`;
}

function lrNodeName(net, ip) {
  const nodes = Array.isArray(net.nodes) ? net.nodes : [];
  const node = nodes.find((n) => n && n.ip === ip);
  const name = node && node.name ? lrStr(node.name) : lrStr(ip);
  if (lang === 'ru') {
    const low = name.toLowerCase();
    if (low.includes('moscow')) return 'Москва' + (low.includes('sorvik') ? ' 2' : '');
    if (low.includes('german')) return 'Германия';
    if (low.includes('poland')) return 'Польша';
  }
  return name;
}

function lrNet(room) {
  const net = room.net && typeof room.net === 'object' ? room.net : null;
  const rows = net && Array.isArray(net.rows) ? net.rows.filter((r) => r && typeof r === 'object') : [];
  if (!rows.length) return '';
  const nodes = (Array.isArray(net.nodes) ? net.nodes : []).filter((n) => n && n.ip != null).map((n) => lrStr(n.ip));
  let anyMark = false;
  const seatName = (steam) => { const s = lrSeats(room).find((x) => x && String(x.steam) === String(steam)); return s && s.name ? lrStr(s.name) : 'Player'; };
  const body = rows.map((r) => {
    const obj = (v) => (v && typeof v === 'object' ? v : {});
    const ping = obj(r.ping); const raw = obj(r.raw); const via = obj(r.via); const cost = obj(r.cost);
    const measured = Object.keys(ping).length > 0 || r.age != null;
    const cells = nodes.map((ip) => {
      const pick = ip === lrStr(net.pick);
      const ms = Number(rmOwn(ping, ip) ? ping[ip] : 0);
      let text; let cls = ''; let tip = '';
      if (ms > 0) { text = t('lrNetMs', { ms: Math.round(ms) }); if (pick) cls = 'lr-sel'; }
      else if (rmOwn(via, ip) && rmOwn(cost, ip) && Number(cost[ip]) > 0) {
        text = '↪ ' + t('lrNetMs', { ms: Math.round(Number(cost[ip])) }); cls = 'via' + (pick ? ' lr-sel' : '');
        tip = t('lrNetVia', { node: lrNodeName(net, lrStr(via[ip])) });
      } else if (rmOwn(raw, ip) && raw[ip] && raw[ip].ms != null && !raw[ip].ok) {
        text = t('lrNetMs', { ms: Math.round(Number(raw[ip].ms) || 0) }) + '*'; cls = 'bad na'; tip = t('lrNetNoStream');
      } else { text = measured ? '—' : '…'; cls = 'bad na'; }
      let tag = '';
      const mark = r.nq && typeof r.nq === 'object' && rmOwn(r.nq, ip) ? ask('nodeq', 'roomTitle', r.nq[ip], lrNodeName(net, ip)) : '';
      if (mark) { anyMark = true; cls += ' nq-cell'; tip = tip ? mark + ' · ' + tip : mark; tag = html`<small class="nq-tag">${rmTextOr('nqRoomTag', '')}</small>`; }
      return html`<td class="${cls}" title="${tip}">${text}${tag}</td>`;
    });
    return html`<tr><td>${seatName(r.steam)}</td>${cells}</tr>`;
  });
  const head = nodes.map((ip) => html`<th class="${ip === lrStr(net.pick) ? 'lr-sel' : ''}">${lrNodeName(net, ip)}</th>`);
  const pick = net.why === 'ok' ? html`<div class="lr-pick ok">${t('lrNetPick', { node: lrNodeName(net, lrStr(net.pick)), ms: Math.round(Number(net.worst) || 0) })}</div>`
    : net.why === 'none' ? html`<div class="lr-pick bad">${t('lrNetNone')}</div>` : html`<div class="lr-pick">${t('lrNetMeasuring')}</div>`;
  const again = html`<button class="btn-line small" id="lrNetAgain"${LR.pinging ? markup(' disabled') : ''}>${t(LR.pinging ? 'lrNetMeasuring' : 'lrNetAgain')}</button>`;
  return html`<div class="lr-net"><div class="lr-sub">${t('lrNet')}${again}</div><table><tr><th></th>${head}</tr>${body}</table>${pick}${
    net.nq_ignored ? html`<div class="note">${rmTextOr('nqRoomIgnored', '')}</div>` : ''}${anyMark ? html`<div class="note">${rmTextOr('nqRoomNote', '')}</div>` : ''}</div>`;
}

function lrNoteTxt(note) {
  if (!note || typeof note !== 'object' || !note.k) return '';
  const key = 'n_' + lrStr(note.k);
  if (!rmHasText(key)) return '';
  const who = Array.isArray(note.who) ? note.who.map(lrStr).join(', ') : lrStr(note.who);
  const w = lrStr(note.why);
  const why = note.k === 'race' ? rmTextOr('race_' + w, w) : rmTextOr('gf_' + w, w);
  return t(key, { who, why, secs: note.secs == null ? '' : lrStr(note.secs), who2: who ? ': ' + who : '' });
}

function lrBarHtml(room) {
  const seat = lrMySeat(room);
  let msg;
  if (room.state === 'countdown') {
    const parts = t('lrCd', { n: '\u0000' }).split('\u0000');
    msg = html`<div class="lr-cd">${parts[0]}<b id="lrCdN"></b>${parts.slice(1).join('')}<small>${t('lrCdHint')}</small></div>`;
  } else if (room.state === 'launching') {
    const ev = LR.gameEv && typeof LR.gameEv === 'object' ? LR.gameEv : null;
    let extra = '';
    if (ev && ev.ev) {
      const reason = lrStr(ev.reason);
      extra = ' ' + (ev.ev === 'failed' ? lrGameTxt('failed') : lrGameTxt(lrStr(ev.ev))) + (reason ? ': ' + rmTextOr('gf_' + reason, reason) : '');
    }
    msg = html`<div class="lr-msg">${t('lrLaunching')}${extra}</div>`;
  } else if (room.state === 'playing') msg = html`<div class="lr-msg">${t('lrPlayingNow')}</div>`;
  else msg = html`<div class="lr-msg">${lrWhyNot(room) || lrNoteTxt(room.note) || t('lrNeedAll')}</div>`;
  let btn = '';
  if (room.state === 'launching') btn = html`<button class="btn red lr-ready" id="lrCancelBtn">${t('lrCancel')}</button>`;
  else if (room.state !== 'playing' && seat) {
    const blocked = !seat.ready && !!lrWhyNot(room);
    btn = html`<button class="btn lr-ready${seat.ready ? '' : ' gold'}" id="lrReadyBtn"${blocked ? markup(' disabled') : ''}>${t(seat.ready ? 'lrNotReady' : 'lrReady')}</button>`;
  }
  return html`<div class="lr-bar">${msg}${btn}</div>`;
}

function lrRoomHtml(room) {
  const cat = rmOwn(LR.cat, lrGame(room.game)) ? LR.cat[lrGame(room.game)] : null;
  const edit = lrMayEdit(room);
  const size = Math.max(1, Math.min(8, Math.floor(Number(room.size) || 1)));
  const seats = lrSeats(room);
  const title = edit
    ? html`<input id="lrNameIn" maxlength="48" aria-label="${t('lrName')}" value="${lrStr(room.name)}">`
    : html`<span class="lr-title">${lrStr(room.name)}</span>`;
  const mode = edit
    ? html`<select id="lrModeSel" class="lr-dd" aria-label="${t('lrMode')}">${LR_MODES.map((m) => html`<option value="${m}"${m === room.mode ? markup(' selected') : ''}>${m}</option>`)}</select>`
    : html`<span class="tag">${lrStr(room.mode)}</span>`;
  const gameTag = room.game === 'vanilla' ? html`<span class="tag van">${t('lrGameVan')}</span>` : html`<span class="tag tevra">${'Tevra ' + lrStr(room.ver)}</span>`;
  const team = (n) => {
    const rows = [];
    for (let i = n * size; i < (n + 1) * size; i++) rows.push(lrSlot(room, seats[i], i, cat));
    return html`<div class="lr-team"><div class="lr-sub">${t('lrTeam', { n: n + 1 })}</div>${rows}</div>`;
  };
  const seat = lrMySeat(room);
  const mineBox = seat && lrOpen(room) ? html`<div class="lr-mine">${lrRaceSel(seat, cat)}${lrHeroPick(seat, cat)}</div>` : '';
  return html`<div class="lr-head">${title}${mode}${gameTag}<button class="btn small" id="lrLeaveBtn">${t('lrLeave')}</button></div>
    <div class="lr-body"><div class="lr-teams">${team(0)}<div class="lr-vs">VS</div>${team(1)}${size > 1 ? html`<div class="note">${t('lrSeatsNote')}</div>` : ''}${lrNet(room)}</div>
    <div class="lr-side">${mineBox}${lrMapHtml(room, cat)}${lrOptsHtml(room, cat)}</div></div>${lrBarHtml(room)}`;
}

// A press on a drop-down holds redraws: a redraw would replace the open picker and lose the pick.
function lrHold(on) {
  clearTimeout(LR.holdT);
  if (on) {
    LR.holdUntil = Date.now() + LR_HOLD_MS;
    LR.holdT = setTimeout(() => { LR.holdUntil = 0; lrRender(); }, LR_HOLD_MS + 100);
  } else {
    LR.holdUntil = 0;
  }
}

function lrBind(room) {
  const box = $('lrRoom');
  const id = lrStr(room.id);
  rmBindFallbacks(box);
  rmBindNames(box);
  const on = (sel, ev, fn) => { const el = box.querySelector(sel); if (el) el.addEventListener(ev, fn); };
  on('#lrLeaveBtn', 'click', async () => {
    lrLeaveRoom();
    lrRender(true);
    await lrCall('leave', { id });
    invoke('lroom_launch_cancel', { room: id }).catch(() => {});
    lrLoad();
  });
  on('#lrReadyBtn', 'click', () => { const s = lrMySeat(room); lrCall('ready', { on: !(s && s.ready) }); });
  on('#lrCancelBtn', 'click', async () => { await lrCall('cancel', {}); invoke('lroom_launch_cancel', { room: id }).catch(() => {}); });
  box.querySelectorAll('.lr-dd').forEach((sel) => {
    sel.addEventListener('mousedown', () => lrHold(true));
    sel.addEventListener('keydown', () => lrHold(true));
  });
  on('#lrRace', 'change', (e) => { lrHold(false); lrCall('army', { race: e.target.value, hero: -1 }); });
  box.querySelectorAll('.lr-hero').forEach((b) => b.addEventListener('click', () => {
    const s = lrMySeat(room);
    lrCall('army', { race: s ? lrStr(s.race) : 'random', hero: Number(b.dataset.hero) });
  }));
  box.querySelectorAll('.lr-sit').forEach((b) => b.addEventListener('click', () => lrCall('seat', { slot: Number(b.dataset.slot) })));
  box.querySelectorAll('.lr-kick').forEach((b) => b.addEventListener('click', () => lrCall('kick', { steam: b.dataset.steam })));
  on('#lrMapsBtn', 'click', () => {
    LR.mapsOpen = !LR.mapsOpen;
    LR.mapsEdit = null;
    LR.mapsFind = '';
    lrRender(true);
  });
  on('#lrMapsFind', 'input', (e) => {
    LR.mapsFind = e.target.value;
    lrRender(true);
    const f = $('lrMapsFind');
    if (f) { f.focus(); f.setSelectionRange(f.value.length, f.value.length); }
  });
  box.querySelectorAll('.lr-maps-list input[type=checkbox]').forEach((c) => c.addEventListener('change', () => {
    if (!LR.mapsEdit) LR.mapsEdit = lrTicked(room).map((m) => m.key);
    const k = c.dataset.key;
    LR.mapsEdit = LR.mapsEdit.filter((x) => x !== k);
    if (c.checked) LR.mapsEdit.push(k);
  }));
  on('#lrMapsDone', 'click', () => {
    const keys = LR.mapsEdit;
    LR.mapsOpen = false;
    LR.mapsEdit = null;
    LR.mapsFind = '';
    lrRender(true);
    if (keys && keys.length) lrCall('conf', { maps: keys });
  });
  box.querySelectorAll('.lr-opt-sel').forEach((sel) => sel.addEventListener('change', () => {
    lrHold(false);
    const k = sel.dataset.opt;
    lrCall('conf', { opts: { [k]: k === 'vp' ? Number(sel.value) : sel.value } });
  }));
  on('#lrModeSel', 'change', (e) => { lrHold(false); lrCall('conf', { mode: e.target.value }); });
  on('#lrNameIn', 'change', (e) => {
    const name = e.target.value.trim();
    if (name && name !== lrStr(room.name)) lrCall('conf', { name });
  });
  on('#lrNameIn', 'keydown', (e) => { if (e.key === 'Enter') e.target.blur(); });
  on('#lrNetAgain', 'click', () => lrPings());
  lrCountdown();
}

/* ==== the once-a-second work ==== */

async function lrTick() {
  const room = LR.room;
  if (!room) return;
  const now = Date.now();
  if (now - LR.here > LR_HERE_MS) {
    LR.here = now;
    try {
      const ans = await invoke('lroom_api', { verb: 'here', body: {} });
      if (ans && ans.ok === false && ans.error === 'no_room') { lrLeaveRoom(); lrRender(true); return; }
      const down = !STREAM.up;
      if (ans && ans.ok && (ans.seq !== LR.room.seq || down)) {
        const got = await invoke('lroom_api', { verb: 'get', body: {} });
        if (got && got.ok && got.room) lrSet(got.room);
      }
    } catch (e) { /* the next round tries again */ }
  }
  const cur = LR.room;
  if (!cur) return;
  const loading = S && S.game_running && LR.gameEv && LR.gameEv.ev === 'loading';
  if (cur.state === 'lobby' && !LR.pinging && (!LR.pingT || Date.now() - LR.pingT > LR_PINGS_MS) && !loading) lrPings();
  if (cur.state === 'countdown') lrCountdown();
}

/* ==== the Online block's rooms group ==== */

function lrFromLive(rooms) {
  if (!Array.isArray(rooms)) return;
  LR.list = rooms.filter((r) => r && typeof r === 'object');
  lrRender();
}

function lrOnRooms() { return LR.list.filter((r) => r.state === 'lobby' || r.state === 'countdown'); }

// `drawer`(key, title, count, rows markup) is the Online block's group drawer.
function lrOnGroup(drawer, rooms) {
  const list = Array.isArray(rooms) ? rooms : lrOnRooms();
  if (!list.length || typeof drawer !== 'function') return '';
  const count = list.reduce((n, r) => n + (Number(r.players) || 0), 0);
  const rows = list.map((r) => {
    const tip = [lrStr(r.name), lrStr(r.map_name) || lrStr(r.map), r.game === 'vanilla' ? t('roomsVan') : 'Tevra ' + lrStr(r.ver)].join(' · ');
    const found = onUser(r.owner); // the Online block's players by Steam id
    const owner = found && found.name ? Object.assign({ steam: r.owner }, found) : null;
    const face = avatar(owner && /^https:\/\//i.test(lrStr(owner.avatar)) ? owner.avatar : '');
    const name = owner ? html`<button class="nm on-u" data-steam="${lrStr(owner.steam)}" data-name="${lrStr(owner.name)}">${lrStr(owner.name)}</button>`
      : html`<span class="on-u">${lrStr(r.owner_name) || 'Player'}</span>`;
    const here = LR.room && String(LR.room.id) === String(r.id);
    const free = (Number(r.players) || 0) < (Number(r.cap) || 0);
    const end = here ? html`<button class="lr-go" data-id="${lrStr(r.id)}">${t('roomsHere')}</button>`
      : free ? html`<button class="lr-go" data-id="${lrStr(r.id)}">${t('lrJoin')}</button>` : html`<span class="tag">${t('lrFull')}</span>`;
    // The name and the room's tags share one block: the tags follow the name while the whole name
    // fits beside them, and wrap under it where it would not (narrow column, longer words).
    return html`<div class="on-p" title="${tip}">${face}<div class="lr-m">${name}<span class="lr-tags"><span class="tag">${lrStr(r.mode)}</span>${r.game === 'vanilla' ? html`<span class="tag van">${t('roomsVan')}</span>` : ''}<span>${Number(r.players) || 0}/${Number(r.cap) || 0}</span></span></div>${end}</div>`;
  });
  return drawer('lroom', t('onRooms'), count, html`${rows}`);
}

function lrOnBind(container) {
  if (!container) return;
  container.querySelectorAll('.lr-go').forEach((b) => b.addEventListener('click', () => lrJoinHome(b.dataset.id)));
}

function lrJoinHome(id) {
  const tab = document.querySelector('nav .tab[data-view=rooms]');
  if (tab) tab.click();
  if (!lrMe() || (LR.room && String(LR.room.id) === String(id))) return;
  lrCall('join', { id });
}

/* ==== events and start ==== */

function lrOnEvent(p) {
  if (!p || typeof p !== 'object') return;
  const d = p.d && typeof p.d === 'object' ? p.d : null;
  if (p.e === 'lroom' && d) lrSet(d);
  else if (p.e === 'lroom_gone' && d) {
    LR.list = LR.list.filter((r) => String(r.id) !== String(d.id));
    if (LR.room && String(LR.room.id) === String(d.id)) lrLeaveRoom();
    lrRender(true);
    onSoon();
  } else if (p.e === 'lroom_kicked' && d) {
    if (LR.room && String(LR.room.id) === String(d.id)) { lrLeaveRoom(); toast(t('e_kicked'), true); }
    lrRender(true);
  }
}

registerView('lroom', {
  bind() {
    const c = $('lrCreate');
    if (c) c.addEventListener('click', lrCreate);
  },
  render() { lrRender(); },
  viewShown(name) { if (name === 'rooms') lrLoad(); },
  start() {
    lrLoad();
    setTimeout(lrLoad, 4000);
    setInterval(lrTick, 1000);
  },
  fromLive: lrFromLive,
  onlineRooms: lrOnRooms,
  onlineGroup: lrOnGroup,
  onlineBind: lrOnBind,
  events: {
    c_ev: lrOnEvent,
    lroom_game(p) { LR.gameEv = p; lrRender(); },
  },
});
